/*
 * Checks how a copy with plain text plus HTML or RTF is cleaned, stored and read back. The payload
 * is built first; if its rich parts cannot be used, the save falls back to an ordinary text item,
 * which follows the rules for plain text. A usable payload gives an item of kind rich_text and a
 * second row with its parts, tied together by the item id. Privacy rules look at the plain text
 * and the source application.
 */
#include <gtest/gtest.h>

#include "history/rich_text_payload.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

class SaveRichTextTest : public test_support::StoreTest {
 protected:
  // The RTF part and the source are absent unless a test gives them. A failed save is reported
  // with its error and then counts as Ignored.
  SaveOutcome save(std::string plain, std::optional<std::string> html, std::optional<std::string> rtf = std::nullopt,
                   std::optional<std::string> source = std::nullopt) {
    auto outcome = save_rich_text(repo(), {std::move(plain), std::move(html), std::move(rtf)}, source);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().debug_string();
    return outcome.value_or(SaveOutcome::Ignored);
  }
  std::vector<std::string> items() { return query("SELECT item_kind, content FROM clipboard_items ORDER BY id"); }
};

TEST(RichTextPayload, PartsAreTrimmedOfNulsAndBounded) {
  using State = CheckedRichTextPart::State;
  EXPECT_EQ(checked_rich_text_part(std::nullopt).state, State::Absent);
  EXPECT_EQ(checked_rich_text_part(std::string("\0\0", 2)).state, State::Absent);
  // The length is passed because the literal contains NULs and would otherwise end at the first
  // one. The 10 bytes are 8 of markup with one NUL at either end, and both NULs are removed.
  const auto trimmed = checked_rich_text_part(std::string("\0<b>x</b>\0", 10));
  EXPECT_EQ(trimmed.state, State::Present);
  EXPECT_EQ(trimmed.text, "<b>x</b>");
  // The bound is inclusive: a part of exactly this many bytes is kept, and one byte more is too
  // large.
  EXPECT_EQ(checked_rich_text_part(std::string(RICH_TEXT_PART_MAX_BYTES, 'h')).state, State::Present);
  EXPECT_EQ(checked_rich_text_part(std::string(RICH_TEXT_PART_MAX_BYTES + 1, 'h')).state, State::TooLarge);
  // One part too large spoils the whole payload, even with a good other part.
  EXPECT_EQ(build_rich_text_payload({"text", std::string(RICH_TEXT_PART_MAX_BYTES + 1, 'h'), "{\\rtf1}"}),
            std::nullopt);
  // A payload needs at least one rich part and a plain text that is not blank; without either
  // there is nothing to build.
  EXPECT_EQ(build_rich_text_payload({"text", std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(build_rich_text_payload({"   ", "<b>x</b>", std::nullopt}), std::nullopt);
  // Blank space around the plain text is kept.
  EXPECT_EQ(build_rich_text_payload({" text ", "<b>\0", std::nullopt}),
            (RichTextPayload{" text ", "<b>", std::nullopt}));
}

TEST_F(SaveRichTextTest, ARichCopyStoresTheItemAndItsParts) {
  // The HTML is 13 bytes long with its final NUL. The NUL is trimmed before storing, so the
  // recorded size is 12, and the absent RTF is stored as NULL with size 0.
  ASSERT_EQ(save("Hello", std::string("<b>Hello</b>\0", 13)), SaveOutcome::Saved);
  EXPECT_EQ(items(), (std::vector<std::string>{"rich_text|Hello"}));
  EXPECT_EQ(query("SELECT plain_text, html_format, rtf_content, html_byte_size, rtf_byte_size "
                  "FROM clipboard_rich_text_items"),
            (std::vector<std::string>{"Hello|<b>Hello</b>|NULL|12|0"}));
  const std::string hash = query("SELECT content_hash FROM clipboard_items")[0];
  EXPECT_TRUE(hash.starts_with("rich_text:")) << hash;
  // The prefix "rich_text:" has 10 characters and the hex hash 64.
  EXPECT_EQ(hash.size(), 74u);
}

TEST_F(SaveRichTextTest, UnusableRichPartsFallBackToAPlainTextItem) {
  // The fallback does not get round the rules for plain text: a blank text and one of 50,001
  // characters are ignored, however good the HTML is.
  EXPECT_EQ(save("   ", "<b>x</b>"), SaveOutcome::Ignored);
  EXPECT_EQ(save(test_support::letters(50'001), "<b>x</b>"), SaveOutcome::Ignored);
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(save("nul only", std::string("\0\0", 2)), SaveOutcome::Saved);
  // The RTF part is usable here, but the oversized HTML rules out the whole payload, so only the
  // text is kept.
  EXPECT_EQ(save("too big", std::string(RICH_TEXT_PART_MAX_BYTES + 1, 'h'), "{\\rtf1}"), SaveOutcome::Saved);
  EXPECT_EQ(items(), (std::vector<std::string>{"text|nul only", "text|too big"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_rich_text_items"), 0);
}

TEST_F(SaveRichTextTest, TheSwitchOffSavesThePlainText) {
  // The setting is read without regard to case or surrounding spaces, so this value means off.
  set_setting("rich_text_history_enabled", " FALSE ");
  EXPECT_EQ(save("words", "<i>words</i>"), SaveOutcome::Saved);
  EXPECT_EQ(items(), (std::vector<std::string>{"text|words"}));
}

TEST_F(SaveRichTextTest, ARepeatedCopyRefreshesTheItemAndOverwritesItsParts) {
  ASSERT_EQ(save("Same", "<b>Same</b>", "{\\rtf1 Same}", std::string("first.exe")), SaveOutcome::Saved);
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = 'p', last_copied_at = 'old', created_at = 'c'")
                  .has_value());
  // The same parts from another application refresh item 1 instead of adding a second one. Its pin
  // and creation time stay, and its row of parts is not doubled.
  ASSERT_EQ(save("Same", "<b>Same</b>", "{\\rtf1 Same}", std::string("second.exe")), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT id, created_at, pinned_at, source_app_key, last_copied_at != 'old' FROM clipboard_items"),
            (std::vector<std::string>{"1|c|p|second|1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_rich_text_items"), 1);
  // The same plain text as a plain copy is another item.
  ASSERT_EQ(save_plain_text(repo(), "Same").value(), SaveOutcome::Saved);
  // Rich and plain items have different hashes for the same words, so neither replaces the other.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 2);
}

TEST_F(SaveRichTextTest, OnlyThePlainTextPassesThePrivacyGate) {
  EXPECT_EQ(save("Authorization: Bearer abc", "<p>x</p>"), SaveOutcome::Ignored);
  // The header that blocks a copy when it stands in the plain text does not block it when it
  // stands in the HTML.
  EXPECT_EQ(save("harmless", "<p>Authorization: Bearer abc</p>"), SaveOutcome::Saved);
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"chat","appLabel":"Chat","behavior":"ignore","prioritize":false,"defaultFilter":"all"}])");
  EXPECT_EQ(save("from chat", "<p>x</p>", std::nullopt, std::string("chat")), SaveOutcome::Ignored);
}

TEST_F(SaveRichTextTest, StoredPartsAreReadBackAsStored) {
  ASSERT_EQ(save("Hi", std::nullopt, "{\\rtf1 Hi}"), SaveOutcome::Saved);
  const auto plain = insert_item("text", "plain", "2026-01-01T00:00:00.000Z");
  // Builds by hand a rich item whose row has neither HTML nor RTF, to tell it apart from an item
  // that has no such row.
  const auto bare = insert_item("rich_text", "bare", "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text) VALUES (" +
                        std::to_string(bare) + ", 'bare')")
                  .has_value());
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(read_rich_text_payload(**guard, 1).value(), (RichTextPayload{"Hi", std::nullopt, "{\\rtf1 Hi}"}));
  // No row of parts gives an empty optional, while a row with both parts NULL still gives a
  // payload holding the plain text.
  EXPECT_EQ(read_rich_text_payload(**guard, plain).value(), std::nullopt);
  EXPECT_EQ(read_rich_text_payload(**guard, bare).value(), (RichTextPayload{"bare", std::nullopt, std::nullopt}));
  // An unknown hash is an error here, not an empty result, so callers must be sure that the item
  // exists.
  EXPECT_EQ(find_item_id_by_content_hash(**guard, "missing").error().kind(),
            storage::ClipboardRepositoryError::Kind::Database);
}

}  // namespace
}  // namespace marlovent::history
