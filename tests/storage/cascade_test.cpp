/*
 * Checks which rows disappear with their owner and which stay, by running plain SQL DELETE
 * statements against a store opened in the normal way. The fixture opens a repository in a
 * temporary folder and holds its connection lock for the whole test, so the SQL runs on the
 * repository's own connection. The history test is driven by two tables of INSERT templates, while
 * the snapshot and board tests write their rows directly. In each test a second owner keeps its
 * rows, so a delete that reaches too far fails as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::exec_or_fail;
using test_support::scalar;

// One table to check: the column that names the owner, and a template that adds one row for it. A
// new dependent table can be covered by adding an entry to one of the lists below.
struct ChildTable {
  std::string_view table;
  std::string_view owner_column;
  std::string_view insert;  // {0} is the owning row's id
};

// Rows tied to a history item that must go with it.
const ChildTable kHistoryChildren[] = {
    {"clipboard_usage_stats", "item_id", "INSERT INTO clipboard_usage_stats (item_id, paste_count) VALUES ({0}, 1)"},
    {"clipboard_file_items", "clipboard_item_id",
     "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, position) "
     "VALUES ({0}, '/tmp/a', 'a', 0, 0)"},
    {"clipboard_rich_text_items", "clipboard_item_id",
     "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text) VALUES ({0}, 'p')"},
    {"dismissed_snippet_suggestions", "history_item_id",
     "INSERT INTO dismissed_snippet_suggestions VALUES ({0}, 'text:h', 't')"},
    {"local_ai_analysis_cache", "item_id",
     "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, updated_at) "
     "VALUES ({0}, 'text:h', 'm', 'completed', 't')"},
    {"semantic_search_embeddings", "item_id",
     "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, source_text_hash, "
     "search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) "
     "VALUES ({0}, 'text:h', 'e1', 's', 'text', x'00', 1, 1.0, 'ready', 't', 't')"},
    {"local_ai_user_overrides", "item_id",
     "INSERT INTO local_ai_user_overrides (item_id, user_label, updated_at) VALUES ({0}, 'mine', 't')"},
};

// Rows that name a history item but must outlive it.
const ChildTable kUntiedToHistory[] = {
    {"image_search_index", "item_id",
     "INSERT INTO image_search_index (source_type, item_id, updated_at) VALUES ('history', {0}, 't')"},
    {"snippets", "source_history_item_id",
     "INSERT INTO snippets (title, content, content_hash, source_history_item_id, created_at, updated_at) "
     "VALUES ('s', 's{0}', 'snippet:{0}', {0}, 't', 't')"},
};

class CascadeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, which matters because db() dereferences
  // guard_ without checking it.
  void SetUp() override {
    auto opened = open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
    ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();
    repository_.emplace(std::move(*opened));
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    guard_.emplace(std::move(*guard));
  }
  Connection& db() { return **guard_; }

  // The text goes unescaped into a quoted SQL literal, so it must not contain a single quote. It
  // also forms the hash, which gives "doomed" and "kept" different ones.
  std::int64_t add_history_item(std::string_view text) {
    exec_or_fail(db(), fmt::format("INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                                   "VALUES ('{0}', 'text:{0}', 't', 't')",
                                   text));
    return db().last_insert_rowid();
  }
  // A query that fails counts as -1, which matches neither the 0 nor the 1 the tests expect.
  std::int64_t count(std::string_view table, std::string_view column, std::int64_t id) {
    return scalar(db(), fmt::format("SELECT COUNT(*) FROM {} WHERE {} = {}", table, column, id));
  }

  // Members are destroyed in reverse order: the guard releases the connection, then the repository
  // goes, and the folder is removed last. Moving dir_ or repository_ below guard_ would break that
  // order.
  test_support::TempDir dir_;
  core::VirtualClock clock_;
  std::optional<ClipboardRepository> repository_;
  std::optional<ClipboardRepository::ConnectionGuard> guard_;
};

TEST_F(CascadeTest, DeletingAHistoryItemRemovesItsChildRowsOnly) {
  const std::int64_t doomed = add_history_item("doomed");
  const std::int64_t kept = add_history_item("kept");
  for (const auto& child : kHistoryChildren) {
    // The templates come from a table at run time, so fmt::runtime is needed to skip the
    // compile-time check of the format string.
    for (const std::int64_t id : {doomed, kept}) exec_or_fail(db(), fmt::format(fmt::runtime(child.insert), id));
  }
  // These rows are added for the doomed item alone, since the question is whether they survive its
  // deletion.
  for (const auto& other : kUntiedToHistory) exec_or_fail(db(), fmt::format(fmt::runtime(other.insert), doomed));

  exec_or_fail(db(), fmt::format("DELETE FROM clipboard_items WHERE id = {}", doomed));

  // For the doomed id the count must drop to 0, and for the kept id it must still be 1. The second
  // check would catch a delete that empties the whole table.
  for (const auto& child : kHistoryChildren) {
    EXPECT_EQ(count(child.table, child.owner_column, doomed), 0) << child.table;
    EXPECT_EQ(count(child.table, child.owner_column, kept), 1) << child.table;
  }
  for (const auto& other : kUntiedToHistory) {
    EXPECT_EQ(count(other.table, other.owner_column, doomed), 1) << other.table;
  }
}

// The version in group 2 has the same hash, h1, as one in group 1, so its survival shows that rows
// are chosen by group and not by content.
TEST_F(CascadeTest, DeletingAWorkSnapshotGroupRemovesItsVersions) {
  exec_or_fail(db(),
               "INSERT INTO work_snapshot_groups (id, first_seen_at, last_seen_at) VALUES (1, 't', 't'), (2, 't', 't');"
               "INSERT INTO work_snapshot_versions (group_id, content, content_hash, content_length, created_at, "
               "capture_reason) VALUES (1, 'a', 'h1', 1, 't', 'interval'), (1, 'b', 'h2', 1, 't', 'interval'), "
               "(2, 'c', 'h1', 1, 't', 'interval');");
  exec_or_fail(db(), "DELETE FROM work_snapshot_groups WHERE id = 1");
  EXPECT_EQ(count("work_snapshot_versions", "group_id", 1), 0);
  EXPECT_EQ(count("work_snapshot_versions", "group_id", 2), 1);
}

// The delete has to travel two steps, from board to item and from item to file row. Boards 1 and 2
// are not inserted here: opening a new store creates the default boards, and the items rely on
// their ids.
TEST_F(CascadeTest, DeletingABoardRemovesItsItemsAndTheirFiles) {
  exec_or_fail(db(),
               "INSERT INTO collection_items (id, board_id, title, item_kind, content, content_hash, created_at, "
               "updated_at) VALUES (10, 1, 'a', 'file', '/a', 'files:a', 't', 't'), "
               "(20, 2, 'b', 'file', '/b', 'files:b', 't', 't');"
               "INSERT INTO collection_file_items (collection_item_id, file_path, file_name, is_directory, position) "
               "VALUES (10, '/a', 'a', 0, 0), (20, '/b', 'b', 0, 0);");
  exec_or_fail(db(), "DELETE FROM collection_boards WHERE id = 1");
  EXPECT_EQ(count("collection_items", "board_id", 1), 0);
  EXPECT_EQ(count("collection_file_items", "collection_item_id", 10), 0);
  EXPECT_EQ(count("collection_file_items", "collection_item_id", 20), 1);
}

}  // namespace
}  // namespace marlovent::storage
