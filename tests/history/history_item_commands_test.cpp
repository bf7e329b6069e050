// The history item commands end to end: the invoke tool over a data folder,
// checked with SQL from the outside.
#include <gtest/gtest.h>

#include "core/json.h"
#include "storage/db_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent {
namespace {

class HistoryItemCommandsTest : public ::testing::Test {
 protected:
  test_support::ProcessResult invoke(const std::string& name, const std::string& args = "{}") {
    return test_support::run_process({MARLOVENT_INVOKE_PATH, data_.string(), name, args});
  }
  core::Json answer(const std::string& name, const std::string& args = "{}") {
    const auto result = invoke(name, args);
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.out << result.err;
    return core::parse_json(result.out).value_or(core::Json());
  }
  std::string refusal(const std::string& name, const std::string& args) {
    const auto result = invoke(name, args);
    EXPECT_EQ(result.exit_code, 1) << name << ": " << result.out;
    return result.out;
  }
  storage::Connection db() { return test_support::open_raw(data_ / "marlovent.sqlite3"); }

  test_support::TempDir dir_;
  std::filesystem::path data_ = dir_ / "data";
};

TEST_F(HistoryItemCommandsTest, ARepeatedSaveKeepsIdAndCreationAndRefreshesTheCopyTime) {
  EXPECT_EQ(answer("save_plain_text_content", R"({"content":"hello"})"), core::Json::parse(R"({"saved":true})"));
  {
    auto connection = db();
    test_support::exec_or_fail(connection,
                               "UPDATE clipboard_items SET created_at = '2020-01-01T00:00:00.000Z', "
                               "last_copied_at = '2020-01-01T00:00:00.000Z'");
  }
  EXPECT_EQ(answer("save_plain_text_content", R"({"content":"hello"})"), core::Json::parse(R"({"saved":true})"));
  auto connection = db();
  const auto rows = test_support::rows(connection, "SELECT id, created_at, last_copied_at > '2025' FROM clipboard_items");
  EXPECT_EQ(rows, (std::vector<std::string>{"1|2020-01-01T00:00:00.000Z|1"}));
  EXPECT_EQ(answer("save_plain_text_content", R"({"content":"   "})"), core::Json::parse(R"({"saved":false})"));
}

TEST_F(HistoryItemCommandsTest, OneMoreSaveAtTheLimitLeavesTheNewestAndThePinned) {
  answer("save_plain_text_content", R"({"content":"first"})");
  {
    auto connection = db();
    test_support::exec_or_fail(
        connection,
        "DELETE FROM clipboard_items;"
        "INSERT INTO app_settings (key, value, updated_at) VALUES ('history_retention_limit', '100', 'x');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 170) "
        "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at, pinned_at) "
        "SELECT 'c' || i, 'h' || i, '2024-01-01T00:00:00.000Z', printf('2024-01-01T00:%02d:%02d.000Z', i / 60, i % 60), "
        "CASE WHEN i > 150 THEN '2024-02-01T00:00:00.000Z' END FROM n");
  }
  answer("save_plain_text_content", R"({"content":"one more"})");
  auto connection = db();
  EXPECT_EQ(test_support::scalar(connection, "SELECT COUNT(*) FROM clipboard_items"), 120);
  EXPECT_EQ(test_support::scalar(connection, "SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 20);
  EXPECT_EQ(test_support::scalar(connection, "SELECT MIN(CAST(substr(content, 2) AS INTEGER)) FROM clipboard_items "
                                             "WHERE pinned_at IS NULL AND content LIKE 'c%'"),
            52);
}

TEST_F(HistoryItemCommandsTest, MissingItemsGetEachCommandsOwnAnswer) {
  EXPECT_EQ(refusal("get_clipboard_item_detail", R"({"id":999})"), "履歴が見つかりませんでした\n");
  EXPECT_EQ(refusal("toggle_clipboard_item_pin", R"({"id":999})"), "履歴が見つかりませんでした\n");
  EXPECT_EQ(refusal("dismiss_pin_suggestion", R"({"id":999})"), "クリップボード履歴を読み込めませんでした\n");
  EXPECT_EQ(answer("delete_clipboard_item", R"({"id":999})"),
            core::Json::parse(R"({"imageFileCleanupFailed":false})"));
  EXPECT_EQ(answer("list_pin_suggestions", R"({"limit":0})"), core::Json::array());
  EXPECT_EQ(answer("list_secret_like_history_items"), core::Json::array());
}

TEST_F(HistoryItemCommandsTest, AnItemIsReadPinnedAndDeleted) {
  answer("save_plain_text_content", R"({"content":"keep me"})");
  const core::Json pinned = answer("toggle_clipboard_item_pin", R"({"id":1})");
  EXPECT_TRUE(pinned["pinnedAt"].is_string());
  EXPECT_EQ(pinned["content"], "keep me");
  const core::Json detail = answer("get_clipboard_item_detail", R"({"id":1})");
  EXPECT_EQ(detail["pinnedAt"], pinned["pinnedAt"]);
  EXPECT_EQ(detail["files"], core::Json::array());
  EXPECT_TRUE(answer("dismiss_pin_suggestion", R"({"id":1})").is_null());
  EXPECT_EQ(answer("delete_clipboard_item", R"({"id":1})"), core::Json::parse(R"({"imageFileCleanupFailed":false})"));
  EXPECT_EQ(refusal("get_clipboard_item_detail", R"({"id":1})"), "履歴が見つかりませんでした\n");
}

TEST_F(HistoryItemCommandsTest, RecentSecretLikeItemsArePreviewedAndDeleted) {
  {
    // Saved with protection off, as the history may still hold such items.
    answer("save_plain_text_content", R"({"content":"plain"})");
    auto connection = db();
    test_support::exec_or_fail(connection, "INSERT INTO app_settings (key, value, updated_at) VALUES "
                                           "('privacy_protection_enabled', 'false', 'x')");
  }
  answer("save_plain_text_content", R"({"content":"Authorization: Bearer abc"})");
  const core::Json preview = answer("preview_recent_secret_like_history_delete", R"({"minutes":60})");
  EXPECT_EQ(preview["targetItems"], 1);
  EXPECT_EQ(preview["textItems"], 1);
  const core::Json listed = answer("list_secret_like_history_items");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["reason"], "Authorization: Bearer");
  const core::Json deleted = answer("delete_recent_secret_like_history", R"({"minutes":60})");
  EXPECT_EQ(deleted["deletedItems"], 1);
  auto connection = db();
  EXPECT_EQ(test_support::rows(connection, "SELECT content FROM clipboard_items"), (std::vector<std::string>{"plain"}));
}

}  // namespace
}  // namespace marlovent
