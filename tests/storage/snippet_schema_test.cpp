/*
 * Checks how migrate_snippet_columns brings an older snippets table up to date and which rows the
 * result accepts. The tests start from the old table, then run the migration directly or by
 * opening the clipboard repository on a file. After that they compare schema snapshots or insert
 * rows and look at the SQLite error. The inserted rows differ in content and hash, so a clash can
 * be traced to the one column under test.
 */
#include "storage/snippet_schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::snippets {
namespace {

using storage::Connection;
using test_support::exec_or_fail;
using test_support::rows;

// The old table has eight columns and neither trigger nor trigger_normalized. The migrated one has
// 19, so the migration adds eleven. The UNIQUE on content_hash is already here and stays apart
// from the rule for triggers.
constexpr std::string_view kOldSnippets =
    "CREATE TABLE snippets (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL, "
    "content_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_used_at TEXT, "
    "use_count INTEGER NOT NULL DEFAULT 0);";

// The in-memory database ends with its connection, so the caller must keep the returned object for
// as long as it needs the table.
Connection memory_with_old_snippets() {
  auto db = Connection::open_memory();
  EXPECT_TRUE(db.has_value());
  exec_or_fail(*db, kOldSnippets);
  return std::move(*db);
}

// The word "NULL" becomes an SQL NULL; other text is quoted as it stands, so it must hold no quote
// of its own. For example, n = 3 with an empty trigger gives content 'c3', hash 'snippet:3' and ''
// in both trigger columns.
std::string insert_snippet(int n, std::string_view trigger_normalized) {
  const std::string value = trigger_normalized == "NULL" ? "NULL" : "'" + std::string(trigger_normalized) + "'";
  return "INSERT INTO snippets (title, content, content_hash, trigger, trigger_normalized, created_at, updated_at) "
         "VALUES ('t', 'c" + std::to_string(n) + "', 'snippet:" + std::to_string(n) + "', " + value + ", " + value +
         ", 'c', 'u')";
}

TEST(SnippetSchema, RunningTwiceChangesNothing) {
  Connection db = memory_with_old_snippets();
  ASSERT_TRUE(migrate_snippet_columns(db));
  // Taken after the first run, so the second run is measured against the migrated schema. SQLite
  // refuses to add a column that exists, so the second run has to leave the present ones out.
  const auto schema = test_support::schema_snapshot(db);
  ASSERT_TRUE(migrate_snippet_columns(db));
  EXPECT_EQ(test_support::schema_snapshot(db), schema);
  EXPECT_EQ(test_support::scalar(db, "SELECT COUNT(*) FROM pragma_table_info('snippets')"), 19);
}

TEST(SnippetSchema, OneSnippetPerNonEmptyTriggerAnyNumberWithout) {
  Connection db = memory_with_old_snippets();
  ASSERT_TRUE(migrate_snippet_columns(db));
  exec_or_fail(db, insert_snippet(1, "NULL"));
  exec_or_fail(db, insert_snippet(2, "NULL"));
  // A unique index takes any number of NULLs but treats two empty strings as equal. Rows 3 and 4
  // can both go in only if empty triggers are left out of the uniqueness rule.
  exec_or_fail(db, insert_snippet(3, ""));
  exec_or_fail(db, insert_snippet(4, ""));
  exec_or_fail(db, insert_snippet(5, ";sig"));

  // Row 6 has its own content and hash, so the trigger is the one thing it shares with row 5.
  auto duplicate = db.exec(insert_snippet(6, ";sig"));
  ASSERT_FALSE(duplicate.has_value());
  // The snippet store tells a trigger clash from other conflicts by this
  // code and the column named in the message.
  EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_NE(duplicate.error().message.find("snippets.trigger_normalized"), std::string::npos)
      << duplicate.error().message;

  // The hash 'snippet:1' belongs to row 1 and no trigger is given, so this conflict must not name
  // the trigger column.
  auto same_content = db.exec(
      "INSERT INTO snippets (title, content, content_hash, created_at, updated_at) "
      "VALUES ('t', 'c1', 'snippet:1', 'c', 'u')");
  ASSERT_FALSE(same_content.has_value());
  EXPECT_EQ(same_content.error().message.find("trigger_normalized"), std::string::npos);
}

TEST(SnippetSchema, ExistingDuplicateTriggersStopTheStoreFromOpening) {
  test_support::TempDir dir;
  const auto path = dir / "marlovent.sqlite3";
  {
    Connection db = test_support::open_raw(path);
    exec_or_fail(db, kOldSnippets);
    // The columns are added by hand without a unique index, which lets both ';dup' rows in. The
    // connection closes at the end of the block, before the store opens the file.
    exec_or_fail(db, "ALTER TABLE snippets ADD COLUMN trigger TEXT; "
                     "ALTER TABLE snippets ADD COLUMN trigger_normalized TEXT;");
    exec_or_fail(db, insert_snippet(1, ";dup"));
    exec_or_fail(db, insert_snippet(2, ";dup"));
  }
  core::VirtualClock clock;
  auto opened = storage::open_clipboard_repository(path, clock);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), storage::ClipboardRepositoryError::Kind::Database);
  EXPECT_EQ(opened.error().sqlite_error()->primary_code(), SQLITE_CONSTRAINT);

  // The refused opening must leave both rows in place and not drop one of them to make the rule
  // fit.
  Connection db = test_support::open_raw(path);
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM snippets WHERE trigger_normalized = ';dup'"),
            std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace marlovent::snippets
