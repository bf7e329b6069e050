/*
 * Writes database files whose tables have an older, narrower shape, opens them through
 * open_clipboard_repository and checks that the open has added the columns, kept the rows and
 * built the indexes and search data on top. A database made from nothing by the same open serves
 * as the measure for the upgraded ones. The last group calls add_column_if_missing directly on an
 * in-memory database, to pin down when it runs its statement, when it skips it and what error
 * comes back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "storage/schema_columns.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::exec_or_fail;
using test_support::rows;

// A set, because column order may differ after an upgrade: ALTER TABLE ADD COLUMN puts a new
// column last. In a new image_search_index, manual_tags_json stands before ai_title, while a table
// that gained it later has it after ai_summary.
std::set<std::string> column_set(Connection& db, std::string_view table) {
  auto names = rows(db, fmt::format("SELECT name FROM pragma_table_info('{}')", table));
  return {names.begin(), names.end()};
}

// A table as an earlier version of the program made it, with one row, and
// what that row must read like once the open has brought the table up to date.
struct OldShape {
  std::string_view label;
  std::string_view table;
  // Creates just this one table and its row; the remaining tables have to come from the open.
  std::string_view old_sql;
  // Must select exactly one row, since the result is compared with a one-element list.
  std::string_view key;  // WHERE clause selecting the old row
  // quote() writes a value as an SQL literal, which keeps the types apart: the text '1' reads
  // "'1'", the number reads "1", and a missing value reads "NULL".
  std::vector<std::pair<std::string_view, std::string_view>> expected;  // column -> quote(value)
};

// The expected lists mix values the old row already had, such as use_count 4, with values the
// upgrade must supply, such as enabled 1. The history entry must stay first, because the search
// test below takes it by position.
const OldShape kOldShapes[] = {
    {"history items before kinds, images, apps, pins and OCR",
     "clipboard_items",
     "CREATE TABLE clipboard_items (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
     "content_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL, last_copied_at TEXT NOT NULL);"
     "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
     "VALUES ('kept text', 'text:kept', '2024-05-01T10:00:00.000Z', '2024-05-02T10:00:00.000Z');",
     "content_hash = 'text:kept'",
     {{"content", "'kept text'"},
      {"last_copied_at", "'2024-05-02T10:00:00.000Z'"},
      {"item_kind", "'text'"},
      {"source_app_private", "0"},
      {"image_file_name", "NULL"},
      {"source_app_key", "NULL"},
      {"pinned_at", "NULL"},
      {"ocr_text", "NULL"},
      {"ocr_updated_at", "NULL"}}},
    {"image index before status and timestamps",
     "image_search_index",
     "CREATE TABLE image_search_index (source_type TEXT NOT NULL, item_id INTEGER NOT NULL, ocr_text TEXT, "
     "manual_title TEXT, manual_note TEXT, ai_title TEXT, ai_summary TEXT, PRIMARY KEY (source_type, item_id));"
     "INSERT INTO image_search_index (source_type, item_id, ocr_text) VALUES ('history', 7, 'scanned');",
     "item_id = 7",
     {{"ocr_text", "'scanned'"},
      {"status", "'none'"},
      {"updated_at", "'1970-01-01T00:00:00Z'"},
      {"manual_tags_json", "'[]'"},
      {"ai_tags_json", "'[]'"},
      {"indexed_at", "NULL"},
      {"model_version", "NULL"}}},
    {"work snapshot groups before capture reasons and AI fields",
     "work_snapshot_groups",
     "CREATE TABLE work_snapshot_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, app_key TEXT, app_name TEXT, "
     "window_title TEXT, field_hint TEXT, first_seen_at TEXT NOT NULL, last_seen_at TEXT NOT NULL, "
     "latest_content_hash TEXT, latest_content_length INTEGER NOT NULL DEFAULT 0, "
     "is_likely_lost INTEGER NOT NULL DEFAULT 0, is_pinned INTEGER NOT NULL DEFAULT 0, "
     "excluded INTEGER NOT NULL DEFAULT 0);"
     "INSERT INTO work_snapshot_groups (app_key, first_seen_at, last_seen_at) VALUES ('editor', 'a', 'b');",
     "app_key = 'editor'",
     {{"latest_capture_reason", "'interval'"}, {"ai_keywords_json", "'[]'"}, {"ai_status", "NULL"}}},
    {"local analysis cache before labels, search text and prompt versions",
     "local_ai_analysis_cache",
     "CREATE TABLE local_ai_analysis_cache (item_id INTEGER NOT NULL, content_hash TEXT NOT NULL, "
     "model_version TEXT NOT NULL, status TEXT NOT NULL, updated_at TEXT NOT NULL, "
     "PRIMARY KEY (item_id, content_hash, model_version));"
     "INSERT INTO local_ai_analysis_cache VALUES (3, 'text:x', 'm1', 'completed', 't');",
     "item_id = 3",
     {{"status", "'completed'"},
      {"keywords_json", "'[]'"},
      {"indexable", "1"},
      {"confidence", "NULL"},
      {"prompt_version", "NULL"}}},
    {"snippets before triggers and variables",
     "snippets",
     "CREATE TABLE snippets (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL, "
     "content_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_used_at TEXT, "
     "use_count INTEGER NOT NULL DEFAULT 0);"
     "INSERT INTO snippets (title, content, content_hash, created_at, updated_at, use_count) "
     "VALUES ('Greeting', 'Hello', 'snippet:h', 'c', 'u', 4);",
     "title = 'Greeting'",
     {{"use_count", "4"},
      {"trigger", "NULL"},
      {"trigger_normalized", "NULL"},
      {"trigger_kind", "'text_expansion'"},
      {"enabled", "1"},
      {"category", "NULL"},
      {"variables_json", "'[]'"},
      {"source_history_item_id", "NULL"},
      {"source_content_hash", "NULL"},
      {"ai_generated", "0"},
      {"trigger_auto_generated", "1"},
      {"description", "NULL"}}},
};

class SchemaUpgradeTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  core::VirtualClock clock_;
};

// Upgrades each old shape in a file of its own, so a failure belongs to one table. The five files
// are named old-0 to old-4.
TEST_F(SchemaUpgradeTest, OlderTablesGainTheirColumnsAndKeepTheirRows) {
  // The columns a database made by this version has, for comparison.
  const auto fresh_path = dir_ / "fresh.sqlite3";
  // The result is not kept, so this repository is destroyed before the raw connection reads the
  // columns.
  ASSERT_TRUE(open_clipboard_repository(fresh_path, clock_).has_value());
  Connection fresh = test_support::open_raw(fresh_path);

  int n = 0;
  for (const OldShape& shape : kOldShapes) {
    SCOPED_TRACE(shape.label);
    const auto path = dir_ / fmt::format("old-{}.sqlite3", n++);
    {
      // The block ends the raw connection before the store opens the file, so the upgrade does not
      // run beside it.
      Connection old_db = test_support::open_raw(path);
      exec_or_fail(old_db, shape.old_sql);
    }
    // Kept until the end of the pass, so the raw reads and the second open below happen while this
    // repository still exists.
    auto opened = open_clipboard_repository(path, clock_);
    ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();

    Connection db = test_support::open_raw(path);
    EXPECT_EQ(column_set(db, shape.table), column_set(fresh, shape.table));
    for (const auto& [column, value] : shape.expected) {
      // Reads one column at a time, so a wrong value is reported under its column name and the
      // others are still checked.
      EXPECT_EQ(rows(db, fmt::format("SELECT quote({}) FROM {} WHERE {}", column, shape.table, shape.key)),
                std::vector<std::string>{std::string(value)})
          << column;
    }
    // Opening the upgraded file again finds every column in place.
    const auto schema = test_support::schema_snapshot(db);
    // The comparison after this uses the same raw connection; SQLite reloads a connection's schema
    // when another one has changed it, so a change would show.
    ASSERT_TRUE(open_clipboard_repository(path, clock_).has_value());
    EXPECT_EQ(test_support::schema_snapshot(db), schema);
  }
}

// The old row was stored before the search table and its triggers existed, so the open itself has
// to index it. The second query uses INDEXED BY, which makes SQLite fail the statement if that
// index is missing or unusable instead of quietly scanning the table.
TEST_F(SchemaUpgradeTest, OldHistoryItemsBecomeSearchableAndListable) {
  const auto path = dir_ / "old.sqlite3";
  {
    Connection old_db = test_support::open_raw(path);
    exec_or_fail(old_db, kOldShapes[0].old_sql);
  }
  auto opened = open_clipboard_repository(path, clock_);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();
  Connection db = test_support::open_raw(path);
  // The match returns rowid 1, the id of the only item, so a search hit leads back to its history
  // row.
  EXPECT_EQ(rows(db, "SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH 'kept'"),
            std::vector<std::string>{"1"});
  // The kind index was built over the added column.
  EXPECT_EQ(rows(db, "SELECT content FROM clipboard_items INDEXED BY idx_clipboard_items_kind_order "
                     "WHERE item_kind = 'text'"),
            std::vector<std::string>{"kept text"});
}

TEST_F(SchemaUpgradeTest, ImageIndexStatusIndexIsBuiltAfterItsColumns) {
  // An image_search_index older than its status column: an index on
  // status created before the column step would fail the whole open.
  const auto path = dir_ / "old-images.sqlite3";
  {
    Connection old_db = test_support::open_raw(path);
    // This table lacks updated_at as well as status, so two of the three index keys have to be
    // added first.
    exec_or_fail(old_db,
                 "CREATE TABLE image_search_index (source_type TEXT NOT NULL, item_id INTEGER NOT NULL, "
                 "ocr_text TEXT, PRIMARY KEY (source_type, item_id));");
  }
  auto opened = open_clipboard_repository(path, clock_);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();
  Connection db = test_support::open_raw(path);
  // key = 1 leaves the non-key entries out; the rows come in key order.
  EXPECT_EQ(rows(db, "SELECT name FROM pragma_index_xinfo('idx_image_search_index_status') WHERE key = 1"),
            (std::vector<std::string>{"source_type", "status", "updated_at"}));
}

// Works on a bare in-memory table, without the schema that a repository open would create.
class AddColumnTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference db_
  // without checking it.
  void SetUp() override {
    auto opened = Connection::open_memory();
    ASSERT_TRUE(opened.has_value());
    db_ = std::move(*opened);
    // The table has to bear a name that add_column_if_missing accepts; a made-up one would be
    // refused, as a test below shows.
    exec_or_fail(*db_, "CREATE TABLE snippets (id INTEGER PRIMARY KEY, title TEXT)");
  }
  // Empty until SetUp fills it, because opening a connection can fail.
  std::optional<Connection> db_;
};

TEST_F(AddColumnTest, AddsAMissingColumnOnce) {
  ASSERT_TRUE(add_column_if_missing(*db_, "snippets", "category", "ALTER TABLE snippets ADD COLUMN category TEXT"));
  // SQLite rejects a duplicate column name, so this call succeeds only if the statement is not run
  // a second time.
  ASSERT_TRUE(add_column_if_missing(*db_, "snippets", "category", "ALTER TABLE snippets ADD COLUMN category TEXT"));
  EXPECT_EQ(column_set(*db_, "snippets"), (std::set<std::string>{"id", "title", "category"}));
}

// The column argument decides whether the statement runs, and the SQL text is not compared with
// it. Here the two differ on purpose, so a run would leave a trace.
TEST_F(AddColumnTest, AnExistingColumnSkipsTheStatement) {
  // The statement would add another column if it ran.
  ASSERT_TRUE(add_column_if_missing(*db_, "snippets", "title", "ALTER TABLE snippets ADD COLUMN marker TEXT"));
  EXPECT_EQ(column_set(*db_, "snippets"), (std::set<std::string>{"id", "title"}));
}

TEST_F(AddColumnTest, ATableOffTheListIsRefusedBeforeAnySqlRuns) {
  // The name must match exactly. SQLite would take "main.snippets" and "Snippets" for the existing
  // table, yet both are refused, as is the empty name.
  for (std::string_view table : {"main.snippets", "snippets)--", "sqlite_master", "Snippets", ""}) {
    SCOPED_TRACE(table);
    auto added = add_column_if_missing(*db_, table, "marker", "ALTER TABLE snippets ADD COLUMN marker TEXT");
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind(), ClipboardRepositoryError::Kind::Database);
    // SQLITE_MISUSE marks a wrong call, as opposed to an error from running the statement.
    EXPECT_EQ(added.error().sqlite_error()->code, SQLITE_MISUSE);
  }
  // The ALTER statement passed in is valid for this table, so the absence of marker shows that
  // none of the five calls ran it.
  EXPECT_EQ(column_set(*db_, "snippets"), (std::set<std::string>{"id", "title"}));
}

TEST_F(AddColumnTest, AFailingStatementIsADatabaseErrorWithSqlitesMessage) {
  // The column is missing and the table is accepted, so the statement does run; SQLite does not
  // allow ADD COLUMN with PRIMARY KEY.
  auto added = add_column_if_missing(*db_, "snippets", "enabled",
                                     "ALTER TABLE snippets ADD COLUMN enabled INTEGER PRIMARY KEY");
  ASSERT_FALSE(added.has_value());
  // The message stays general, and SQLite's own wording is carried in source().
  EXPECT_EQ(added.error().message(), "database error");
  ASSERT_TRUE(added.error().source().has_value());
  EXPECT_NE(added.error().source()->find("PRIMARY KEY"), std::string::npos) << *added.error().source();
}

}  // namespace
}  // namespace marlovent::storage
