/*
 * Checks the search for secret-like history: a full scan with masked previews, and a preview and
 * deletion limited to the last few minutes. Rows are dated relative to the fixture's virtual
 * clock, so window edges are exact. Preview and deletion are run on the same rows and must agree
 * on the number of items.
 */
#include "history/secret_like_history.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

class SecretLikeHistoryTest : public test_support::StoreTest {
 protected:
  std::string minutes_ago(int minutes) { return core::format_rfc3339_ms(clock_.unix_ms() - minutes * 60'000LL); }
};

TEST_F(SecretLikeHistoryTest, TheScanListsFlaggedTextsNewestFirstWhateverTheSettings) {
  // The scan has to flag items even while privacy protection is off.
  set_setting("privacy_protection_enabled", "false");
  insert_item("text", "Authorization: Bearer abc", minutes_ago(30));
  insert_item("file", "/keys/ghp_" + std::string(20, 'x'), minutes_ago(10));
  insert_item("image", "", minutes_ago(1));
  // Secret-like text is planted in the image's OCR column, yet only two items are found, so the
  // scan does not report it.
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET ocr_text = 'Authorization: Bearer abc' WHERE item_kind = 'image'")
                  .has_value());
  insert_item("rich_text", "harmless", minutes_ago(2));
  const auto found = scan_secret_like_history(repo()).value();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(to_json_value(found[0]),
            core::Json::parse(R"({"id":2,"itemKind":"file","lastCopiedAt":")" + minutes_ago(10) +
                              "\",\"maskedPreview\":\"ghp_\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                              "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\",\"reason\":\"GitHub token\"}"));
  EXPECT_EQ(found[1].reason, "Authorization: Bearer");
  // rfind with position 0 tests only the start, so this is a prefix check.
  EXPECT_EQ(found[1].masked_preview.rfind("Authorization: Bearer ", 0), 0u);
}

// For a 10 minute window the items aged 5 and 9 minutes match, the one aged 11 is too old, and the
// plain one is recent but harmless. A pin does not protect an item here.
TEST_F(SecretLikeHistoryTest, TheRecentWindowCountsAndDeletesPinnedItemsToo) {
  const auto pinned = insert_item("text", "Authorization: Bearer one", minutes_ago(5), minutes_ago(5));
  insert_item("rich_text", "Authorization: Bearer two", minutes_ago(9));
  insert_item("text", "Authorization: Bearer old", minutes_ago(11));
  insert_item("text", "plain", minutes_ago(1));
  auto preview = preview_recent_secret_like_delete(repo(), 10).value();
  EXPECT_EQ(preview.target_items, 2u);
  EXPECT_EQ(preview.text_items, 1u);
  EXPECT_EQ(preview.rich_text_items, 1u);
  EXPECT_EQ(preview.image_items, 0u);
  EXPECT_EQ(preview.pinned_items, 1u);
  EXPECT_EQ(preview.cutoff, minutes_ago(10));
  auto deleted = delete_recent_secret_like_items(repo(), 10).value();
  EXPECT_EQ(deleted.deleted_items, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(pinned)), 0);
  EXPECT_EQ(query("SELECT content FROM clipboard_items ORDER BY id"),
            (std::vector<std::string>{"Authorization: Bearer old", "plain"}));
  // A window of 0 minutes puts the cutoff at the current time, so the remaining 11 minute old item
  // stays.
  EXPECT_EQ(delete_recent_secret_like_items(repo(), 0).value().deleted_items, 0u);
}

TEST_F(SecretLikeHistoryTest, AHugeWindowReachesBackToTheEarliestTimestamp) {
  insert_item("text", "Authorization: Bearer ancient", "0001-01-01T00:00:00.000Z");
  // This many minutes is over 8,000 years, which would reach before year 0, so the cutoff is held
  // at the earliest timestamp.
  const auto preview = preview_recent_secret_like_delete(repo(), 4'294'967'295u).value();
  EXPECT_EQ(preview.cutoff, "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(preview.target_items, 1u);
}

TEST_F(SecretLikeHistoryTest, AnyFailureAnswersTheCommandsFixedText) {
  poison_store();
  EXPECT_EQ(list_secret_like_history_items(repo()).error(), "秘密情報らしい履歴を確認できませんでした");
  EXPECT_EQ(preview_recent_secret_like_history_delete(repo(), 5).error(), "直近の機密情報候補を確認できませんでした");
  EXPECT_EQ(delete_recent_secret_like_history(repo(), 5).error(), "直近の機密情報候補を削除できませんでした");
}

}  // namespace
}  // namespace marlovent::history
