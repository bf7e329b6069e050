/*
 * Tests cleanups that are registered on a connection and run when items have been deleted, so that
 * tables keyed by item id lose the rows of items that are gone. Each test builds a small store,
 * hands over a pair of statements, announces a deletion and counts the notes left.
 */
#include "storage/item_rows.h"

#include <gtest/gtest.h>

#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::exec_or_fail;

// Holds a plain name, the statement for notes whose item no longer exists, and the statement that
// empties the table.
constexpr ItemRowsCleanup kNotes{"notes", "DELETE FROM notes WHERE item_id NOT IN (SELECT id FROM clipboard_items)",
                                 "DELETE FROM notes;"};

// Items 1 and 2 stored, notes for 1, 2 and 9 (an orphan).
Connection store_with_notes() {
  // A function that returns a value cannot use ASSERT, so a failed open is only recorded here.
  auto connection = Connection::open_memory();
  EXPECT_TRUE(connection.has_value());
  exec_or_fail(*connection,
               "CREATE TABLE clipboard_items (id INTEGER PRIMARY KEY);"
               "CREATE TABLE notes (item_id INTEGER NOT NULL);"
               "INSERT INTO clipboard_items (id) VALUES (1), (2);"
               "INSERT INTO notes (item_id) VALUES (1), (2), (9);");
  return std::move(*connection);
}

std::int64_t notes(Connection& connection) { return connection.query_int64("SELECT COUNT(*) FROM notes").value(); }

TEST(ItemRowsCleanup, RunsTheHandedStatementsForTheRowsThatAreGone) {
  // left is what remains of 3 notes. Orphans removes only the note for item 9 and leaves 2; All
  // leaves 0; with nothing registered the 3 stay.
  struct Case {
    const char* what;
    int times_added;
    ItemRowsGone gone;
    std::int64_t left;
  };
  const Case cases[] = {
      {"orphans", 1, ItemRowsGone::Orphans, 2},
      {"all", 1, ItemRowsGone::All, 0},
      {"added twice runs once, and still only the orphans", 2, ItemRowsGone::Orphans, 2},
      {"nothing handed over is no work", 0, ItemRowsGone::All, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection = store_with_notes();
    for (int i = 0; i < c.times_added; ++i) ASSERT_TRUE(add_item_rows_cleanup(connection, kNotes).has_value());
    ASSERT_TRUE(run_item_rows_cleanups(connection, c.gone).has_value());
    EXPECT_EQ(notes(connection), c.left);
  }
}

TEST(ItemRowsCleanup, RunsInTheDeletionsTransactionAndFailsWithIt) {
  Connection connection = store_with_notes();
  ASSERT_TRUE(add_item_rows_cleanup(connection, kNotes).has_value());
  {
    auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
    ASSERT_TRUE(transaction.has_value());
    // The cleanup works inside the transaction already open on the connection, so the missing
    // commit brings all three notes back.
    ASSERT_TRUE(run_item_rows_cleanups(connection, ItemRowsGone::All).has_value());
  }  // rolled back
  EXPECT_EQ(notes(connection), 3);

  exec_or_fail(connection, "CREATE TABLE gone_soon (item_id INTEGER);");
  const ItemRowsCleanup dropped{"dropped", "DELETE FROM gone_soon;", "DELETE FROM gone_soon;"};
  ASSERT_TRUE(add_item_rows_cleanup(connection, dropped).has_value());
  // The table had to exist when the cleanup was added, and is dropped now so that its statement
  // fails when run. The notes cleanup was added first, and the count of 3 shows that its delete
  // did not outlast the failure.
  exec_or_fail(connection, "DROP TABLE gone_soon;");
  EXPECT_FALSE(run_item_rows_cleanups(connection, ItemRowsGone::All).has_value());
  EXPECT_EQ(notes(connection), 3) << "the failing statement undoes the whole announcement";
}

TEST(ItemRowsCleanup, RefusesANameThatIsNotPlain) {
  Connection connection = store_with_notes();
  // Refused are an empty name, one carrying SQL, one with a capital letter and one with a hyphen.
  for (const std::string_view name : {"", "notes; DROP TABLE notes", "Notes", "notes-2"}) {
    EXPECT_FALSE(add_item_rows_cleanup(connection, {name, kNotes.orphans, kNotes.all}).has_value()) << name;
  }
  EXPECT_EQ(notes(connection), 3);
}

TEST(ItemRowsCleanup, StaysWithItsConnection) {
  test_support::TempDir dir;
  auto first = test_support::open_raw(dir.path() / "store.sqlite3");
  exec_or_fail(first,
               "CREATE TABLE clipboard_items (id INTEGER PRIMARY KEY);"
               "CREATE TABLE notes (item_id INTEGER NOT NULL);"
               "INSERT INTO notes (item_id) VALUES (9);");
  ASSERT_TRUE(add_item_rows_cleanup(first, kNotes).has_value());
  // Both connections use the same file, so a registration kept in the database would be seen here.
  // The orphan survives the second connection's run and goes only when the first one announces.
  auto second = test_support::open_raw(dir.path() / "store.sqlite3");
  ASSERT_TRUE(run_item_rows_cleanups(second, ItemRowsGone::Orphans).has_value());
  EXPECT_EQ(notes(first), 1) << "the other connection was handed nothing";
  ASSERT_TRUE(run_item_rows_cleanups(first, ItemRowsGone::Orphans).has_value());
  EXPECT_EQ(notes(first), 0);
}

}  // namespace
}  // namespace marlovent::storage
