/*
 * Follows statements from prepare_cached through their round trip: looked up by SQL text, used by
 * one holder, and given back when the Statement object ends. The inner blocks matter for that
 * reason, as the closing brace is where a statement goes back. Reuse is recognised by comparing
 * raw handles, and idle_statement_count tells how many statements wait unused. The tests also
 * cover what must not survive the return: bindings, open reads and an outdated schema.
 */
#include "storage/statement_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/db_test_support.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::exec_or_fail;
using test_support::scalar;

Connection memory_with_numbers() {
  auto connection = Connection::open_memory();
  EXPECT_TRUE(connection.has_value());
  EXPECT_TRUE(connection->exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  return std::move(*connection);
}

// The tests share this one text because a cached statement is found again by its SQL.
constexpr std::string_view kFrom = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";

// Reads on from wherever the statement stands, so a statement already stepped once yields the rows
// after that one. It stops at the end of the rows and also at a failed step, which has no row flag
// to read.
std::vector<std::int64_t> rest(Statement& statement) {
  std::vector<std::int64_t> out;
  for (;;) {
    auto row = statement.step();
    EXPECT_TRUE(row.has_value()) << row.error().describe();
    if (!row || !*row) return out;
    out.push_back(statement.column_int64(0));
  }
}

TEST(StatementCache, ATextRunAgainUsesTheStatementCompiledBefore) {
  Connection db = memory_with_numbers();
  sqlite3_stmt* first = nullptr;
  {
    auto statement = db.prepare_cached(kFrom);
    ASSERT_TRUE(statement.has_value()) << statement.error().describe();
    // Kept for comparison alone; the handle belongs to the statement and its connection.
    first = statement->handle();
    ASSERT_TRUE(statement->bind_int64(1, 2));
    EXPECT_EQ(rest(*statement), (std::vector<std::int64_t>{2, 3}));
  }
  EXPECT_EQ(db.idle_statement_count(), 1u);
  auto again = db.prepare_cached(kFrom);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->handle(), first);
  // A statement in use is out of the idle set, so nobody else can be handed the same one.
  EXPECT_EQ(db.idle_statement_count(), 0u);
  ASSERT_TRUE(again->bind_int64(1, 3));
  EXPECT_EQ(rest(*again), (std::vector<std::int64_t>{3}));
}

TEST(StatementCache, NoBindingIsCarriedToTheNextUse) {
  Connection db = memory_with_numbers();
  {
    auto statement = db.prepare_cached("SELECT ?1 IS NULL");
    ASSERT_TRUE(statement.has_value());
    // With 5 bound the query yields 0. The second use binds nothing and must see NULL, hence 1.
    // SQLite's reset keeps bindings, so they have to be cleared separately.
    ASSERT_TRUE(statement->bind_int64(1, 5));
    ASSERT_TRUE(statement->step().value_or(false));
    EXPECT_EQ(statement->column_int64(0), 0);
  }
  auto again = db.prepare_cached("SELECT ?1 IS NULL");
  ASSERT_TRUE(again.has_value());
  ASSERT_TRUE(again->step().value_or(false));
  EXPECT_EQ(again->column_int64(0), 1) << "the value bound by the last user was still there";
}

TEST(StatementCache, TwoUsersOfOneTextAtOnceHaveAStatementEach) {
  Connection db = memory_with_numbers();
  { auto warm = db.prepare_cached(kFrom); }  // one idle statement of that text
  // This takes the one idle statement, so the inner request below finds none and must get another.
  auto outer = db.prepare_cached(kFrom);
  ASSERT_TRUE(outer.has_value());
  ASSERT_TRUE(outer->bind_int64(1, 1));
  ASSERT_TRUE(outer->step().value_or(false));
  EXPECT_EQ(outer->column_int64(0), 1);
  {
    auto inner = db.prepare_cached(kFrom);
    ASSERT_TRUE(inner.has_value());
    EXPECT_NE(inner->handle(), outer->handle());
    ASSERT_TRUE(inner->bind_int64(1, 3));
    EXPECT_EQ(rest(*inner), (std::vector<std::int64_t>{3}));
  }
  // The inner user's end reset only its own statement.
  EXPECT_EQ(rest(*outer), (std::vector<std::int64_t>{2, 3}));
  // Assigning over outer gives its cached statement up while the inner one is already idle under
  // the same text. The new "SELECT 1" comes from plain prepare and does not count as idle.
  outer = db.prepare("SELECT 1").value();
  // One idle statement per text: the second one back is finalized.
  EXPECT_EQ(db.idle_statement_count(), 1u);
}

// A statement left halfway through its rows keeps its read open. Given back
// like that, it would hold every later read of the connection on the old
// snapshot and refuse a schema change as locked.
TEST(StatementCache, AStatementLeftHalfwayHoldsNoReadAndNoLockOnceBack) {
  test_support::TempDir dir;
  // Two connections are needed on one file, and in WAL mode the writer can commit while a reader
  // still holds a snapshot. The insert therefore succeeds either way, and the count read
  // afterwards tells the two cases apart.
  Connection reader = test_support::open_raw(dir / "data.sqlite3");
  exec_or_fail(reader, "PRAGMA journal_mode = WAL; CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  Connection writer = test_support::open_raw(dir / "data.sqlite3");
  {
    auto statement = reader.prepare_cached("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(statement.has_value());
    // One of three rows is read and the statement is dropped there, in the middle of its result.
    ASSERT_TRUE(statement->step().value_or(false));
  }
  exec_or_fail(writer, "INSERT INTO t VALUES (4)");
  EXPECT_EQ(scalar(reader, "SELECT COUNT(*) FROM t"), 4) << "the reader still saw its old snapshot";
  // SQLite refuses to drop a table while a statement of the same connection is still reading, so
  // this also shows that the read has ended.
  exec_or_fail(reader, "DROP TABLE t");
}

TEST(StatementCache, AStatementBackFromBeforeASchemaChangeReadsTheNewSchema) {
  Connection db = memory_with_numbers();
  {
    auto statement = db.prepare_cached("SELECT * FROM t ORDER BY x");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->step().value_or(false));
  }
  exec_or_fail(db, "ALTER TABLE t ADD COLUMN y TEXT DEFAULT 'new'");
  {
    auto statement = db.prepare_cached("SELECT * FROM t ORDER BY x");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->step().value_or(false));
    // The column count is asked for after the step, because SQLite recompiles an outdated
    // statement when it is stepped. Before that it could still report the single old column.
    ASSERT_EQ(statement->column_count(), 2);
    EXPECT_EQ(statement->column_text(1), "new");
  }
  // The table is replaced by one with other columns in another order, so x moves from index 0 to
  // index 2.
  exec_or_fail(db, "DROP TABLE t; CREATE TABLE t(a TEXT, b TEXT, x INTEGER); INSERT INTO t VALUES ('p', 'q', 7);");
  auto statement = db.prepare_cached("SELECT * FROM t ORDER BY x");
  ASSERT_TRUE(statement.has_value());
  ASSERT_TRUE(statement->step().value_or(false));
  ASSERT_EQ(statement->column_count(), 3);
  EXPECT_EQ(statement->column_text(0), "p");
  EXPECT_EQ(statement->column_int64(2), 7);
}

TEST(StatementCache, TextsBuiltAroundValuesKeepNoMoreThanTheCapacityIdle) {
  Connection db = memory_with_numbers();
  // The number makes each text different, so no pass of the loop can reuse an earlier statement.
  const auto text = [](std::size_t i) { return "SELECT x FROM t WHERE x IN (" + std::to_string(i) + ")"; };
  const std::size_t count = 3 * STATEMENT_CACHE_CAPACITY;
  sqlite3_stmt* newest = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    auto statement = db.prepare_cached(text(i));
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->run());
    newest = statement->handle();
  }
  EXPECT_EQ(db.idle_statement_count(), STATEMENT_CACHE_CAPACITY);
  // The newest stays; the oldest went first.
  auto statement = db.prepare_cached(text(count - 1));
  ASSERT_TRUE(statement.has_value());
  // An equal handle shows that the last text was still cached and not compiled again.
  EXPECT_EQ(statement->handle(), newest);
}

TEST(StatementCache, AStatementFollowsAMovedConnectionAndOutlivesAClosedOne) {
  // Declared outside the block so that it outlives both connections.
  std::optional<Statement> kept;
  {
    Connection db = memory_with_numbers();
    auto statement = db.prepare_cached(kFrom);
    ASSERT_TRUE(statement.has_value());
    // The statement was taken before the move. When it is dropped below it must go back to the
    // cache now held by moved, not to the emptied db.
    Connection moved = std::move(db);
    { Statement dropped = std::move(*statement); }
    EXPECT_EQ(moved.idle_statement_count(), 1u);
    auto taken = moved.prepare_cached(kFrom);
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->bind_int64(1, 2));
    EXPECT_EQ(rest(*taken), (std::vector<std::int64_t>{2, 3}));
    // Moves the statement out of the block, so the end of taken does not give it back.
    kept = std::move(*taken);
  }
  // Its connection is closed: dropping it finalizes it, with no cache left
  // to give it back to.
  kept.reset();
}

}  // namespace
}  // namespace marlovent::storage
