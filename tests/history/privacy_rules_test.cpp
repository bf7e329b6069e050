/*
 * Checks the decisions that keep private text out of the history: what an item is flagged for,
 * whether a save is skipped, and which source apps are excluded or have a profile. The first tests
 * call pure functions with settings passed in; the StorePrivacyTest ones write raw setting strings
 * and read them back through the store. Settings text that doesn't decode yields an empty list,
 * not an error, whereas a failed lock is reported.
 */
#include "history/privacy_rules.h"

#include <gtest/gtest.h>

#include "history/app_profiles.h"
#include "privacy/secret_like.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using history::ClipboardItemKind;

constexpr const char* kCard = "card 4111 1111 1111 1111";

TEST(ItemPrivacy, AssessmentFollowsKindSourceAndSettings) {
  const PrivacySettings on_ignore{true, PrivacySensitiveAction::Ignore};
  const PrivacySettings on_save{true, PrivacySensitiveAction::Save};
  const PrivacySettings on_mask{true, PrivacySensitiveAction::Mask};
  const PrivacySettings off{false, PrivacySensitiveAction::Mask};
  const std::string reason = "payment card number";
  // Both previews come from the masking function itself, so the table checks when a preview is
  // given, not how it looks.
  const std::string preview = privacy::mask_secret_like_preview(kCard);
  const std::string generic = privacy::mask_secret_like_preview("an ordinary note of some length");
  // `expected` holds the reason, the preview and a masking flag; {} means nothing was found. The
  // rows show that file content is not scanned, and that Save and Ignore report a card without
  // setting the flag. A private source sets it for text even under Save or with protection off,
  // and a card's reason takes precedence over the profile's. A private image gets a reason but no
  // preview.
  struct Case {
    ClipboardItemKind kind;
    std::string content;
    bool source_private;
    PrivacySettings settings;
    PrivacyAssessment expected;
  } cases[] = {
      {ClipboardItemKind::image, "", true, on_mask, {"private app profile", std::nullopt, false}},
      {ClipboardItemKind::file, kCard, false, on_mask, {}},
      {ClipboardItemKind::text, kCard, false, off, {}},
      {ClipboardItemKind::text, kCard, false, on_save, {reason, preview, false}},
      {ClipboardItemKind::text, kCard, false, on_ignore, {reason, preview, false}},
      {ClipboardItemKind::rich_text, kCard, false, on_mask, {reason, preview, true}},
      {ClipboardItemKind::text, kCard, true, on_save, {reason, preview, true}},
      {ClipboardItemKind::text, "an ordinary note of some length", true, off, {"private app profile", generic, true}},
      {ClipboardItemKind::text, "an ordinary note of some length", false, on_mask, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assess_item_privacy(c.kind, c.content, c.source_private, c.settings), c.expected) << c.content;
  }
}

TEST(ItemPrivacy, ShortNumericCodesAreFourToEightDigits) {
  // Digits are counted, not characters: the last code is 15 characters long but has 8 digits.
  // Spaces, hyphens and a trailing line break are skipped.
  for (const char* code : {"123-456", "12 34", "1234\r\n", "1-2-3-4-5-6-7-8"}) EXPECT_TRUE(is_short_numeric_code(code));
  // Three and nine digits fall just outside the range. A vertical tab is not an accepted
  // separator, and full-width digits don't count as digits.
  for (const char* text : {"123", "123456789", "1234a", "12\v34", "", "１２３４"}) {
    EXPECT_FALSE(is_short_numeric_code(text)) << text;
  }
}

TEST(ItemPrivacy, SensitiveActionIsExactAfterTrimming) {
  EXPECT_EQ(parse_privacy_sensitive_action(std::string(" mask ")), PrivacySensitiveAction::Mask);
  // Case matters after trimming, and an unknown word gets the same Ignore as a missing setting.
  EXPECT_EQ(parse_privacy_sensitive_action(std::string("Mask")), PrivacySensitiveAction::Ignore);
  EXPECT_EQ(parse_privacy_sensitive_action(std::string("save")), PrivacySensitiveAction::Save);
  EXPECT_EQ(parse_privacy_sensitive_action(std::nullopt), PrivacySensitiveAction::Ignore);
}

class StorePrivacyTest : public test_support::StoreTest {};

TEST_F(StorePrivacyTest, SaveGateReadsProtectionThenExclusionThenAction) {
  // Stored as "Slack.exe" but looked up as "slack" below, so the match must disregard case and the
  // .exe ending. It is set once, as the loop clears just the two other keys.
  set_setting("privacy_excluded_source_apps", "[\"Slack.exe\"]");
  struct Case {
    std::optional<std::string> protection;
    std::optional<std::string> action;
    std::string text;
    std::optional<std::string> source;
    bool ignore;
  } cases[] = {
      {std::nullopt, std::nullopt, "plain words", "slack", true},    // missing row: protection on
      {"false", std::nullopt, "plain words", "slack", false},
      {"false", std::nullopt, kCard, std::nullopt, false},
      {"true", std::nullopt, kCard, std::nullopt, true},              // no action: ignore
      {"true", "mask", kCard, std::nullopt, false},
      {"true", "save", kCard, "code.exe", false},
      {"1", "ignore", "plain words", "KeePassXC.exe", true},          // password manager
      {"1", "ignore", "plain words", "code.exe", false},
  };
  for (const auto& c : cases) {
    // Removes the previous case's rows, so that an empty optional really means a missing setting.
    ASSERT_TRUE(db().exec("DELETE FROM app_settings WHERE key IN ('privacy_protection_enabled', "
                          "'privacy_sensitive_action')")
                    .has_value());
    if (c.protection) set_setting("privacy_protection_enabled", *c.protection);
    if (c.action) set_setting("privacy_sensitive_action", *c.action);
    auto ignore = should_ignore_for_privacy(repo(), c.text, c.source);
    ASSERT_TRUE(ignore.has_value()) << ignore.error().debug_string();
    EXPECT_EQ(*ignore, c.ignore) << c.text << " from " << c.source.value_or("(none)");
  }
}

TEST_F(StorePrivacyTest, ExcludedListsThatDoNotDecodeCountAsEmpty) {
  // The last string does contain "slack", yet the number beside it voids the whole list.
  for (const char* stored : {"{\"a\":\"slack\"}", "slack", "[\"slack\"] trailing", "[\"slack\", 3]"}) {
    set_setting("privacy_excluded_source_apps", stored);
    auto excluded = is_excluded_source_app(repo(), std::string("slack"));
    ASSERT_TRUE(excluded.has_value());
    EXPECT_FALSE(*excluded) << stored;
  }
  // Builds ["app0","app1",...,"app24"], 25 names. The first 20 count: app19 is the twentieth and
  // still matches, app20 is past the cut.
  std::string many = "[";
  for (int i = 0; i < 25; ++i) many += (i ? ",\"app" : "\"app") + std::to_string(i) + "\"";
  set_setting("privacy_excluded_source_apps", many + "]");
  EXPECT_EQ(is_excluded_source_app(repo(), std::string("app19.exe")).value(), true);
  EXPECT_EQ(is_excluded_source_app(repo(), std::string("app20.exe")).value(), false);
}

TEST_F(StorePrivacyTest, PasswordManagersAreExcludedWithoutReadingSettings) {
  // With the store poisoned, a settings read can't succeed, so an answer proves that none was
  // needed. KeePassXC.exe and a missing source are decided without the store; code.exe needs the
  // stored list and gets the Lock error.
  poison_store();
  auto excluded = is_excluded_source_app(repo(), std::string("KeePassXC.exe"));
  ASSERT_TRUE(excluded.has_value());
  EXPECT_TRUE(*excluded);
  auto other = is_excluded_source_app(repo(), std::string("code.exe"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind(), storage::ClipboardRepositoryError::Kind::Lock);
  EXPECT_FALSE(is_excluded_source_app(repo(), std::nullopt).value());
}

TEST_F(StorePrivacyTest, ProfileLookupUsesTheNormalFormOfTheStoredList) {
  // "CHROME.EXE" and "chrome" share one normal form, so the first entry wins and "Second" is not
  // returned. The third has an empty key and takes "code" from its label.
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"CHROME.EXE","appLabel":"First","behavior":"private","prioritize":false,"defaultFilter":"all"},
                  {"appKey":"chrome","appLabel":"Second","behavior":"ignore","prioritize":true,"defaultFilter":"text"},
                  {"appKey":"","appLabel":"Code.exe","behavior":"normal","prioritize":false,"defaultFilter":"all","collectionBoardId":null}])");
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  auto chrome = find_app_clipboard_profile(**guard, "C:\\Apps\\Chrome.exe");
  // The outer value says that the read worked, the inner one that a profile matched.
  ASSERT_TRUE(chrome.has_value() && chrome->has_value());
  EXPECT_EQ((*chrome)->app_label, "First");
  auto code = find_app_clipboard_profile(**guard, "Code.exe");
  ASSERT_TRUE(code.has_value() && code->has_value());
  EXPECT_EQ((*code)->app_key, "code");
  EXPECT_EQ((*code)->app_label, "Code.exe");
  // Quotes and a space leave no app name to look up, which is a successful read without a match.
  EXPECT_FALSE(find_app_clipboard_profile(**guard, "\"\" ").value().has_value());
}

TEST_F(StorePrivacyTest, AProfileListWithOneBadEntryReadsAsNoProfiles) {
  // "Private" with a capital is not a known behavior, and that one field empties the list without
  // raising an error.
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"chrome","appLabel":"C","behavior":"Private","prioritize":false,"defaultFilter":"all"}])");
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_TRUE(read_app_clipboard_profiles(**guard).value().empty());
}

}  // namespace
}  // namespace marlovent::history
