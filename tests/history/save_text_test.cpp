/*
 * Checks which copied texts are stored, under which source, and what happens when the same text
 * comes again. A text passes the blank and length checks and the rules on source and privacy; then
 * it is inserted or, if its hash is known, refreshes the existing row. Pruning to the history
 * limit follows a successful save. Texts count as the same only if all their bytes match,
 * including outer spaces and anything after a NUL.
 */
#include <gtest/gtest.h>

#include "history/content_hash.h"
#include "history/save_gate.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepositoryError;

class SaveTextTest : public test_support::StoreTest {
 protected:
  // The time is passed in and fixed by default, so that tests can compare stored times exactly.
  SaveOutcome save(std::string_view text, std::optional<std::string> source = std::nullopt,
                   std::string_view at = "2026-01-01T00:00:00.000Z") {
    auto outcome = save_text(repo(), text, source, at);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().debug_string();
    return outcome.value_or(SaveOutcome::Ignored);
  }
};

TEST_F(SaveTextTest, BlankAndOverLongTextsAreIgnored) {
  EXPECT_EQ(save(""), SaveOutcome::Ignored);
  EXPECT_EQ(save(" \t\r\n\u3000"), SaveOutcome::Ignored);
  EXPECT_EQ(save(test_support::letters(50'001)), SaveOutcome::Ignored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  // The limit is inclusive: 50,000 characters are kept, while 50,001 were refused above.
  EXPECT_EQ(save(test_support::letters(50'000)), SaveOutcome::Saved);
  // Characters, not bytes: 50,000 Japanese characters are 150,000 bytes.
  std::string japanese;
  // This character takes three bytes in UTF-8, so a limit counted in bytes would refuse the text.
  for (int i = 0; i < 50'000; ++i) japanese += "字";
  EXPECT_EQ(save(japanese), SaveOutcome::Saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 2);
}

TEST_F(SaveTextTest, ARepeatedTextRefreshesItsOneRow) {
  ASSERT_EQ(save("hello", std::string("Code.exe"), "2026-01-01T00:00:00.000Z"), SaveOutcome::Saved);
  // The pin, the OCR status and the usage count below are written by hand, as a repeated save must
  // not reset them.
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = '2026-01-01T00:00:01.000Z', ocr_status = 'x'")
                  .has_value());
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_usage_stats (item_id, copy_count) SELECT id, 3 FROM clipboard_items")
                  .has_value());
  // The row is refreshed in place. Its id stays 1, so the usage row that refers to it still fits,
  // while the copy time and both source fields take the new values.
  ASSERT_EQ(save("hello", std::string("notepad.exe"), "2026-01-02T00:00:00.000Z"), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT id, created_at, last_copied_at, pinned_at, source_app_key, source_app_label, ocr_status "
                  "FROM clipboard_items"),
            (std::vector<std::string>{"1|2026-01-01T00:00:00.000Z|2026-01-02T00:00:00.000Z|"
                                      "2026-01-01T00:00:01.000Z|notepad|notepad|x"}));
  EXPECT_EQ(count("SELECT copy_count FROM clipboard_usage_stats"), 3);
  // Without a source the source fields are cleared.
  ASSERT_EQ(save_plain_text(repo(), "hello").value(), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT source_app_key, source_app_label, source_app_private FROM clipboard_items"),
            (std::vector<std::string>{"NULL|NULL|0"}));
}

TEST_F(SaveTextTest, ANulInsideATextIsKeptWithEverythingAfterIt) {
  // The texts are built with explicit lengths, because a string made from a bare literal would end
  // at its first NUL. "before", the NUL and "after" make 12 bytes.
  struct Case {
    std::string text;
    SaveOutcome outcome;
  };
  const Case cases[] = {
      {std::string("before\0after", 12), SaveOutcome::Saved},
      {std::string("x\0\0", 3), SaveOutcome::Saved},
      {std::string("\0secret", 7), SaveOutcome::Saved},
      {std::string("before\0other", 12), SaveOutcome::Saved},
      // A NUL is no white space: only a text of white space alone is blank.
      {std::string(" \0 ", 3), SaveOutcome::Saved},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(save(c.text), c.outcome);
    auto statement = db().prepare("SELECT content, content_hash FROM clipboard_items WHERE content_hash = ?1");
    ASSERT_TRUE(statement.has_value());
    // A plain text is found by the bare hash of its full bytes, without a prefix such as images
    // and rich texts have.
    ASSERT_TRUE(statement->bind_text(1, content_hash_hex(c.text)).has_value());
    ASSERT_TRUE(statement->step().value_or(false));
    EXPECT_EQ(statement->column_text(0), c.text);
  }
  // Texts that differ only after their NUL are two items.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 5);
}

TEST_F(SaveTextTest, RichTextsPlainPartKeepsItsNul) {
  ASSERT_TRUE(save_rich_text(repo(), {std::string("shown\0hidden", 12), std::string("<b>shown</b>"), std::nullopt},
                             std::nullopt)
                  .has_value());
  // SQLite's length() stops at the first NUL of a text and would give 5 here. Cast to a blob, the
  // value is counted in bytes: 5 for "shown", 1 for the NUL and 6 for "hidden".
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE length(CAST(content AS BLOB)) = 12"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_rich_text_items WHERE length(CAST(plain_text AS BLOB)) = 12"), 1);
}

TEST_F(SaveTextTest, TextsDifferingInSurroundingSpaceAreTwoItems) {
  // The hash covers the text as it was copied, not a trimmed form of it.
  save("same");
  save(" same ");
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 2);
}

TEST_F(SaveTextTest, SourceLabelsComeFromTheProfileOrTheExecutableName) {
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"editor","appLabel":")" + test_support::letters(60) +
                  R"(","behavior":"private","prioritize":false,"defaultFilter":"all"}])");
  // The key is the file name in lower case without its extension, whichever slash the path uses.
  // The label keeps its case and loses ".exe" or ".EXE", but "Mixed.Exe" stays whole. In the last
  // case the label is cut to 60 characters while the key keeps all 70. Quotes around blanks count
  // as no source, and a matching profile supplies its own label.
  struct Case {
    std::optional<std::string> source;
    SourceAppProfile profile;
  } cases[] = {
      {std::nullopt, {}},
      {"\"  \" ", {}},
      {"C:\\Program Files\\App\\Writer.EXE", {"writer", "Writer", false, false}},
      {"/opt/Mixed.Exe", {"mixed", "Mixed.Exe", false, false}},
      {"Editor.exe", {"editor", test_support::letters(60), true, false}},
      {test_support::letters(70) + ".exe", {test_support::letters(70), test_support::letters(60), false, false}},
  };
  for (const auto& c : cases) {
    auto profile = resolve_app_clipboard_profile(repo(), c.source);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(*profile, c.profile) << c.source.value_or("(none)");
  }
}

TEST_F(SaveTextTest, ProfilesAndPrivacyDecideWhatIsStored) {
  // One profile drops its copies and the other stores them marked as private; "mail" has no
  // profile and is excluded by the privacy list instead.
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"chat","appLabel":"Chat","behavior":"ignore","prioritize":false,"defaultFilter":"all"},
                  {"appKey":"vault","appLabel":"Vault","behavior":"private","prioritize":false,"defaultFilter":"all"}])");
  set_setting("privacy_excluded_source_apps", R"(["mail"])");
  set_setting("privacy_protection_enabled", "false");
  // An ignoring profile works even with privacy protection off. The exclusion list and the check
  // of the content do not, so the card number from "mail" is saved next.
  EXPECT_EQ(save("from chat", std::string("chat.exe")), SaveOutcome::Ignored);
  EXPECT_EQ(save("card 4111 1111 1111 1111", std::string("mail.exe")), SaveOutcome::Saved);
  set_setting("privacy_protection_enabled", "true");
  // With protection on, the source alone is enough to refuse a harmless text.
  EXPECT_EQ(save("harmless", std::string("mail.exe")), SaveOutcome::Ignored);
  EXPECT_EQ(save("Authorization: Bearer abc"), SaveOutcome::Ignored);
  EXPECT_EQ(save("private note", std::string("vault.exe")), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT content, source_app_private FROM clipboard_items ORDER BY id"),
            (std::vector<std::string>{"card 4111 1111 1111 1111|0", "private note|1"}));
}

TEST_F(SaveTextTest, RetentionRunsAfterSavedTextsOnly) {
  set_setting("history_retention_limit", "100");
  // The 101 rows are already one over the limit, so a prune after the ignored save would show. The
  // saved text makes 102, and pruning brings that down to 100.
  for (int i = 0; i < 101; ++i) insert_item("text", "old " + std::to_string(i), "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(save(""), SaveOutcome::Ignored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 101);
  EXPECT_EQ(save("new"), SaveOutcome::Saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 100);
}

TEST_F(SaveTextTest, APoisonedStoreIsALockErrorAndStoresNothing) {
  poison_store();
  auto outcome = save_text(repo(), "text", std::nullopt, "2026-01-01T00:00:00.000Z");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), ClipboardRepositoryError::Kind::Lock);
  // The count can still be read, so the failure lies in the repository's lock and not in the
  // database.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  EXPECT_EQ(save_plain_text(repo(), "x").error().kind(), ClipboardRepositoryError::Kind::Lock);
}

TEST_F(SaveTextTest, ThePinTimeIsFoundByContentHash) {
  save("pinned");
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = '2026-01-03T00:00:00.000Z'").has_value());
  EXPECT_EQ(pinned_at_by_content_hash(repo(), query("SELECT content_hash FROM clipboard_items")[0]).value(),
            std::optional<std::string>("2026-01-03T00:00:00.000Z"));
  // An unknown hash gives an empty value and not an error, the same answer a caller would have to
  // expect for an item without a pin.
  EXPECT_EQ(pinned_at_by_content_hash(repo(), "nope").value(), std::nullopt);
}

}  // namespace
}  // namespace marlovent::history
