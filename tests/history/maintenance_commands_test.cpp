// The rows of the history maintenance and collection commands, dispatched
// the way a page calls them: JSON arguments in, JSON text or one message out.
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "history/file_item_commands.h"
#include "history/maintenance_store.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"

namespace marlovent::history {
namespace {

// The bytes of a text as an SQL blob literal's digits.
std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    // The high half of the byte comes first, so 'a' (0x61) gives "61". The loop variable is
    // unsigned because a negative char would index outside the table.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Opens the app's services in a temporary folder on a simulated desktop and sends commands through
// the real command table. Tests set up rows with direct SQL and then look at the answer, the
// tables or the calls the desktop recorded.
class MaintenanceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell::open_app_services(dir.path(), desktop.platform());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    services = std::move(*opened);
    // The dispatcher is built last because it needs the registry of the opened services. If an
    // ASSERT above fails, gtest does not run the test body.
    dispatcher.emplace(commands::build_command_table(desktop.platform()), services.registry);
  }

  // The answer must be there as soon as dispatching returns, as nothing here waits for it. If it
  // is missing, the check fails and an empty Answer comes back.
  test_support::Answer call(const std::string& name, core::Json args = core::Json::object()) {
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(recorded.answer->has_value()) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  // The guard is released on return, so a command called afterwards can take the lock. A failing
  // ASSERT leaves only this helper; the calling test carries on.
  void exec(std::string_view sql) {
    auto guard = services.repository->lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE((*guard)->exec(sql).has_value()) << sql;
  }

  // Items 3 and 7 with the rows `rows_sql` writes, foreign keys off; after
  // deleting item 3 only item 7's rows (`rows_of_item_7` of `count_sql`)
  // stay, after deleting everything none does.
  void expect_rows_go_with_their_items(const std::string& rows_sql, const std::string& count_sql,
                                       std::int64_t rows_of_item_7) {
    struct Case {
      const char* command;
      core::Json args;
      std::int64_t left;
    };
    const Case cases[] = {
        {"delete_history_items", {{"ids", {3}}}, rows_of_item_7},
        {"delete_all_history", core::Json::object(), 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      // The second round stores ids 3 and 7 again, so the items of the first round have to go
      // before the insert.
      exec("DELETE FROM clipboard_items;");
      // With foreign keys off, SQLite accepts rows for an item that was never stored. They are
      // switched on again before the command runs, so the deletion works under normal enforcement.
      exec("INSERT INTO clipboard_items (id, content, content_hash, created_at, last_copied_at) VALUES "
           "(3, 'a', 'h3', 't', 't'), (7, 'b', 'h7', 't', 't');"
           "PRAGMA foreign_keys = OFF;" +
           rows_sql + "PRAGMA foreign_keys = ON;");
      ASSERT_TRUE(call(c.command, c.args).ok);
      auto guard = services.repository->lock();
      ASSERT_TRUE(guard.has_value());
      EXPECT_EQ((*guard)->query_int64(count_sql).value(), c.left);
    }
  }

  // The order of these members matters: they are destroyed from last to first, so the dispatcher
  // goes before the services, and the services before the desktop and the folder they were opened
  // with.
  test_support::TempDir dir;
  platform::sim::SimDesktop desktop;
  shell::AppServices services;
  std::optional<commands::Dispatcher> dispatcher;
};

TEST_F(MaintenanceCommands, DeleteHistoryItemsTakesEachPositiveIdOnce) {
  exec(
      "INSERT INTO clipboard_items (id, content, content_hash, created_at, last_copied_at) VALUES "
      "(3, 'a', 'h3', 't', 't'), (7, 'b', 'h7', 't', 't'), (8, 'c', 'h8', 't', 't');");
  // The repeated 7 counts once, and 0 and -1 are dropped, which leaves 7 and 3: two deleted items.
  const auto answer = call("delete_history_items", {{"ids", {7, 7, 3, 0, -1}}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"deletedItems":2,"deletedImageFiles":0,"freedBytes":0,"failedImageFiles":0})");
  EXPECT_FALSE(call("delete_recent_history", {{"minutes", -1}}).ok) << "minutes is unsigned";
  // The largest 32-bit unsigned value. That many minutes is about 8,166 years, which would reach
  // back before year 0, so the cutoff stops at the start of year 0000.
  const auto preview = call("preview_recent_history_delete", {{"minutes", 4294967295u}});
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_NE(preview.text.find(R"("cutoff":"0000-01-01T00:00:00.000Z")"), std::string::npos) << preview.text;
}

// The rows a folder above history keeps per item name no history code: they
// go with their items only because setup hands their owner's clean-up to
// the store. Rows an older version left without foreign keys, for item 3
// (deleted) and item 9 (never stored).
TEST_F(MaintenanceCommands, DeletingHistoryTakesTheLocalAiRowsOfItemsThatAreGone) {
  // The expected 2 is one row for item 7 in each of the two tables. The rows of item 9 must go as
  // well, or both rounds would count too many.
  expect_rows_go_with_their_items(
      "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, updated_at) VALUES "
      "(3, 'h3', 'v', 'completed', 'a'), (7, 'h7', 'v', 'completed', 'a'), (9, 'h9', 'v', 'completed', 'a');"
      "INSERT INTO local_ai_user_overrides (item_id, updated_at) VALUES (3, 'a'), (7, 'a'), (9, 'a');",
      "SELECT (SELECT COUNT(*) FROM local_ai_analysis_cache) + (SELECT COUNT(*) FROM local_ai_user_overrides)", 2);
}

TEST_F(MaintenanceCommands, DeletingHistoryTakesTheEmbeddingsOfItemsThatAreGone) {
  // A single table is involved here, so only item 7's one row may stay after item 3 is deleted.
  expect_rows_go_with_their_items(
      "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, source_text_hash, "
      "search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) VALUES "
      "(3, 'h3', 'v', 's', 'a', x'00', 1, 1.0, 'ready', 't', 't'), "
      "(7, 'h7', 'v', 's', 'b', x'00', 1, 1.0, 'ready', 't', 't'), "
      "(9, 'h9', 'v', 's', 'c', x'00', 1, 1.0, 'ready', 't', 't');",
      "SELECT COUNT(*) FROM semantic_search_embeddings", 1);
}

TEST_F(MaintenanceCommands, BoardsAnswerRecordsAndTheirOwnMessages) {
  const auto work = call("create_collection_board", {{"name", "  Work "}});
  ASSERT_TRUE(work.ok) << work.text;
  // The name is stored without its outer spaces. Only the start of the record is compared; the
  // rest is left open.
  EXPECT_TRUE(work.text.starts_with(R"({"id":1,"name":"Work","sortOrder":1000,)")) << work.text;
  // A name of blanks alone counts as empty and is refused with its own message.
  EXPECT_EQ(call("create_collection_board", {{"name", " "}}).text, "ボード名を入力してください");
  // Directions are matched exactly, so capital letters are refused.
  EXPECT_EQ(call("move_collection_board", {{"id", 1}, {"direction", "UP"}}).text, "移動方向が正しくありません");
  // Deleting an unknown board is not an error but a normal answer of false.
  EXPECT_EQ(call("delete_collection_board", {{"id", 987654}}).text, R"({"deleted":false})");
  EXPECT_EQ(call("list_collection_items", {{"query", ""}}).text, "[]");
  // A null boardId gives the same answer as one left out, and a blank query the same as an empty
  // one.
  EXPECT_EQ(call("list_collection_items", {{"boardId", nullptr}, {"query", " "}}).text, "[]");
  // Board 1 was created at the top of this test, so the message here and in the next call is down
  // to the missing item 5.
  EXPECT_EQ(call("update_collection_item_metadata",
                 {{"id", 5}, {"boardId", 1}, {"title", ""}, {"note", ""}, {"tags", core::Json::array()}})
                .text,
            "コレクション項目が見つかりませんでした");
  EXPECT_EQ(call("save_history_item_to_collection",
                 {{"historyItemId", 5}, {"boardId", 1}, {"title", ""}, {"note", ""}, {"tags", core::Json::array()}})
                .text,
            "コレクション項目が見つかりませんでした");
}

TEST_F(MaintenanceCommands, RetentionAndStorageCommandsAnswerTheirRecords) {
  // The limit is trimmed before use and comes back as text, "500", not as a number.
  EXPECT_EQ(call("preview_history_retention_change", {{"newLimit", " 500 "}}).text,
            R"({"currentUnpinnedItems":0,"pinnedItems":0,"newLimit":"500","willDeleteItems":0})");
  EXPECT_EQ(call("apply_history_retention_limit", {{"newLimit", "unlimited"}}).text,
            R"({"deletedItems":0,"deletedImageFiles":0,"failedImageFiles":0,"backupFilePath":null})");
  const auto stats = call("get_history_usage_stats");
  ASSERT_TRUE(stats.ok);
  // The command above has just applied this limit, so the stats must name it.
  EXPECT_NE(stats.text.find(R"("retentionLimit":"unlimited")"), std::string::npos);
  EXPECT_EQ(call("cleanup_unused_image_files").text, R"({"deletedFiles":0,"freedBytes":0,"failedFiles":0})");
  EXPECT_TRUE(call("cleanup_storage").ok);
  EXPECT_TRUE(call("preview_storage_cleanup").ok);
  EXPECT_EQ(call("delete_all_history").text,
            R"({"deletedItems":0,"deletedImageFiles":0,"freedBytes":0,"failedImageFiles":0})");
}

TEST_F(MaintenanceCommands, ListItemsAnswersAtMostTwoHundredInDisplayOrder) {
  // Item i is copied i seconds after midnight, so item 250 gets 00:04:10 and is the newest; the
  // zero-padded times sort correctly as text. Item 1 is the oldest but pinned. The answer is thus
  // item 1 followed by 250 down to 52, 200 in all.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at, pinned_at) "
      "SELECT 'item ' || i, 'h' || i, 't', printf('2026-01-01T00:%02d:%02d.000Z', i / 60, i % 60), "
      "CASE WHEN i = 1 THEN 'p' END FROM n");
  const auto answer = call("list_items");
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto items = core::parse_json(answer.text);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 200u);
  EXPECT_EQ((*items)[0]["content"], "item 1") << "pinned first";
  EXPECT_EQ((*items)[1]["content"], "item 250");
}

TEST_F(MaintenanceCommands, OpenFileItemLocationShowsTheFileWithOneArgument) {
  test_support::TempDir files;
  const auto first = files / "with space.txt";
  test_support::write_file(first, "1");
  test_support::write_file(files / "other.txt", "2");
  // Stores a file item with its paths in the given order, the index serving as position. The paths
  // go straight into SQL quotes, so they must not contain a single quote. An empty list gives a
  // file item without any file rows.
  auto insert_list = [&](std::int64_t id, std::vector<std::string> paths) {
    exec("INSERT INTO clipboard_items (id, content, content_hash, item_kind, created_at, last_copied_at) VALUES (" +
         std::to_string(id) + ", '', 'file:" + std::to_string(id) + "', 'file', 't', 't')");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      exec(
          "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, position) "
          "VALUES (" +
          std::to_string(id) + ", '" + paths[i] + "', 'n', 0, " + std::to_string(i) + ")");
    }
  };
  insert_list(1, {first.string()});
  // The second path is in another folder and is not created here; the command still succeeds,
  // going by the first path.
  insert_list(2, {first.string(), "/elsewhere/other.txt"});
  insert_list(3, {(files / "deleted.txt").string()});
  insert_list(4, {});
  insert_list(5, {"relative.txt"});
  exec(
      "INSERT INTO clipboard_items (id, content, content_hash, created_at, last_copied_at) "
      "VALUES (6, 'text', 'h6', 't', 't')");
  // The existing file, a NUL byte, then more: only the part before the NUL
  // names a file, and that is not what was stored.
  insert_list(7, {});
  // The path is written as a hex blob and cast to text because a plain SQL string can't carry the
  // NUL byte. After the path come 00, the NUL, and 2f78, which is "/x".
  exec("INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, position) "
       "VALUES (7, CAST(X'" + hex(first.string()) + "002f78' AS TEXT), 'n', 0, 0)");

  struct Case {
    std::int64_t id;
    const char* answer;
  } cases[] = {
      {1, "null"},
      {2, "null"},
      {3, "元ファイルが見つかりません"},
      {4, "ファイル履歴が空です"},
      {5, "元ファイルが見つかりません"},
      {6, "ファイル履歴が見つかりませんでした"},
      {7, "元ファイルが見つかりません"},
      {987654, "ファイル履歴が見つかりませんでした"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("open_file_item_location", {{"id", c.id}}).text, c.answer) << c.id;
  using platform::sim::ShellCall;
  // Only cases 1 and 2 reach the desktop; the others are refused before any call. A single file is
  // revealed by its full path, space included, while a list of several opens the folder of its
  // first file.
  EXPECT_EQ(desktop.shell().calls(), (std::vector<ShellCall>{{ShellCall::Verb::Reveal, first.string()},
                                                             {ShellCall::Verb::OpenFolder, files.path().string()}}));

  desktop.shell().fail(true);
  // Item 1 worked a moment ago, so the new message comes from the failing shell and not from the
  // file check.
  EXPECT_EQ(call("open_file_item_location", {{"id", 1}}).text, "ファイルの場所を開けませんでした");
}

TEST(FilePathsText, JoinsWithCarriageReturnLineFeedAndNothingAfterTheLast) {
  EXPECT_EQ(file_paths_clipboard_text({"/a", "/b c", "/d"}), "/a\r\n/b c\r\n/d");
  EXPECT_EQ(file_paths_clipboard_text({}), "");
  // A path that is not valid UTF-8 is still included, with U+FFFD in place of the bad byte.
  EXPECT_EQ(file_paths_clipboard_text({std::string("/bad\xff")}), "/bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace marlovent::history
