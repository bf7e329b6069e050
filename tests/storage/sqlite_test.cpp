/*
 * Pins down the behaviour of the thin SQLite layer: connections, statements with their binds and
 * checked reads, transactions and database files. Failures come back as values carrying a SQLite
 * code and message, so the tests first assert that a result failed and then look at its code. A
 * step has two layers, the result itself and, inside it, whether a row came; columns are read
 * after a step that gave a row. Apart from the file test, the work is done on in-memory databases.
 */
#include "storage/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::rows;
using test_support::scalar;

// An in-memory database ends with its connection, so a test works on the tables it made itself
// through the connection it keeps.
Connection memory() {
  auto connection = Connection::open_memory();
  EXPECT_TRUE(connection.has_value());
  return std::move(*connection);
}

TEST(SqliteConnection, ExecRunsABatchInOrderAndStopsAtTheFirstFailure) {
  Connection db = memory();
  auto ran = db.exec(
      "CREATE TABLE t(x);\n"
      "INSERT INTO t VALUES (1);\n"
      "INSERT INTO missing VALUES (2);\n"
      "INSERT INTO t VALUES (3);");
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().primary_code(), SQLITE_ERROR);
  EXPECT_NE(ran.error().message.find("no such table: missing"), std::string::npos) << ran.error().message;
  // The batch is not wrapped in a transaction: the row inserted before the failing third statement
  // stays, and the fourth statement is not run.
  EXPECT_EQ(rows(db, "SELECT x FROM t"), std::vector<std::string>{"1"});
}

TEST(SqliteConnection, ErrorsKeepTheExtendedCodeAndSqliteMessage) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);"));
  // Compiling the insert succeeds, since a constraint is checked when the statement runs.
  auto insert = db.prepare("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(insert.has_value());
  auto ran = insert->run();
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, SQLITE_CONSTRAINT_UNIQUE);
  // The primary code is the low byte of the extended one: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
  EXPECT_EQ(ran.error().primary_code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(ran.error().message, "UNIQUE constraint failed: t.x");
  EXPECT_NE(ran.error().describe().find("UNIQUE constraint failed: t.x"), std::string::npos);
}

TEST(SqliteConnection, PrepareTakesExactlyOneStatement) {
  Connection db = memory();
  // SQLite itself compiles the first statement and hands back the rest of the text. Refusing the
  // text keeps "SELECT 2" from being dropped unnoticed.
  auto two = db.prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().code, SQLITE_MISUSE);

  // For blank or comment-only text SQLite reports success but yields no statement, so this case
  // needs an error of its own.
  auto none = db.prepare("  -- nothing\n");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, SQLITE_MISUSE);

  // Blank text after the semicolon is not a second statement.
  EXPECT_TRUE(db.prepare("SELECT 1;  \n").has_value());
  auto bad = db.prepare("SELEC 1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
}

TEST(SqliteStatement, BoundValuesComeBackUnchanged) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t(i, r, s, b, n, flag, small)"));
  // The length is given because a string built from the bare literal would end at the NUL, after
  // "a".
  const std::string with_nul("a\0b", 3);
  // The view covers six characters and is followed in memory by "-and-more". A bind that looked
  // for a terminator instead of using the length would store too much.
  const std::string_view not_terminated = std::string_view("prefix-and-more").substr(0, 6);
  const std::array<std::byte, 3> bytes = {std::byte{0}, std::byte{0xFF}, std::byte{7}};

  auto insert = db.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  ASSERT_TRUE(insert.has_value());
  const std::optional<std::int64_t> none;
  // The arguments fill ?1 to ?7 in order. The empty optional becomes NULL, and the one-byte 200
  // must arrive as the number 200, not as a character or a negative value.
  ASSERT_TRUE(insert->bind_all(std::numeric_limits<std::int64_t>::min(), 2.5, with_nul,
                               std::span<const std::byte>(bytes), none, true, std::uint8_t{200}));
  ASSERT_TRUE(insert->run());
  // SQLite refuses new bindings on a statement that has been stepped and not reset.
  insert->reset();
  // The default span has a null data pointer, which SQLite's blob bind turns into NULL unless it
  // is handled; typeof(b) below shows which one was stored.
  ASSERT_TRUE(insert->bind_all(std::numeric_limits<std::int64_t>::max(), -0.125, not_terminated,
                               std::span<const std::byte>(), std::optional<std::string>("x"), false, 0));
  ASSERT_TRUE(insert->run());

  auto select = db.prepare("SELECT i, r, s, b, n, flag, small, typeof(b), typeof(s) FROM t ORDER BY rowid");
  ASSERT_TRUE(select.has_value());
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->get_int64(0), std::numeric_limits<std::int64_t>::min());
  // 2.5 has an exact binary form, so it can be compared without a tolerance.
  EXPECT_EQ(*select->get_double(1), 2.5);
  EXPECT_EQ(*select->get_text(2), with_nul);
  EXPECT_EQ(*select->get_blob(3), std::vector<std::byte>(bytes.begin(), bytes.end()));
  EXPECT_EQ(*select->get_optional_text(4), std::nullopt);
  EXPECT_TRUE(*select->get_bool(5));
  EXPECT_EQ(*select->get_int64(6), 200);

  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->get_int64(0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*select->get_text(2), "prefix");
  // An empty blob is an empty blob, not NULL.
  EXPECT_EQ(select->column_text(7), "blob");
  EXPECT_EQ(*select->get_blob(3), std::vector<std::byte>{});
  EXPECT_EQ(*select->get_optional_text(4), std::optional<std::string>("x"));
  EXPECT_FALSE(*select->get_bool(5));
  // The end of the rows is a successful step without a row, not an error.
  EXPECT_FALSE(*select->step());
}

TEST(SqliteStatement, EmptyTextBindsAsTextNotNull) {
  Connection db = memory();
  auto select = db.prepare("SELECT typeof(?1)");
  ASSERT_TRUE(select.has_value());
  // A default string_view has a null data pointer, and SQLite's text bind would store NULL for
  // that pointer.
  ASSERT_TRUE(select->bind(1, std::string_view()));
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->column_text(0), "text");
}

TEST(SqliteStatement, UnsignedValuesAboveInt64AreRefusedNotWrapped) {
  Connection db = memory();
  auto select = db.prepare("SELECT ?1");
  ASSERT_TRUE(select.has_value());
  // Cast to a signed 64-bit integer, this value would become -1.
  auto bound = select->bind(1, std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().code, SQLITE_TOOBIG);
  // The statement has one parameter. Parameters count from 1 while columns count from 0, so index
  // 2 is already past the end.
  auto out_of_range = select->bind(2, 1);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().code, SQLITE_RANGE);
}

TEST(SqliteStatement, CheckedReadsRefuseAValueOfAnotherType) {
  Connection db = memory();
  // SQLite's own column calls would convert silently, giving 0 for the integer value of 'text'.
  // The checked reads have to refuse instead. The aliases give the columns names that an error
  // message can mention.
  auto select = db.prepare("SELECT 'text' AS word, NULL AS absent, 3 AS whole");
  ASSERT_TRUE(select.has_value());
  ASSERT_TRUE(*select->step());

  struct Case {
    const char* what;
    SqliteResult<void> result;
    int code;
  };
  // Drops the value and keeps the error, so that reads of different types fit into one table.
  auto void_of = [](auto result) -> SqliteResult<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The reads all happen while this table is built, with the row still current; the loop merely
  // looks at the results.
  const Case cases[] = {
      {"text as integer", void_of(select->get_int64(0)), SQLITE_MISMATCH},
      {"text as real", void_of(select->get_double(0)), SQLITE_MISMATCH},
      {"NULL as text", void_of(select->get_text(1)), SQLITE_MISMATCH},
      {"NULL as integer", void_of(select->get_int64(1)), SQLITE_MISMATCH},
      {"integer as text", void_of(select->get_text(2)), SQLITE_MISMATCH},
      {"integer as blob", void_of(select->get_blob(2)), SQLITE_MISMATCH},
      {"column past the end", void_of(select->get_int64(3)), SQLITE_RANGE},
      {"negative column", void_of(select->get_optional_text(-1)), SQLITE_RANGE},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.what;
    EXPECT_EQ(c.result.error().code, c.code) << c.what;
  }
  EXPECT_NE(select->get_int64(0).error().message.find("word"), std::string::npos);

  // The optional reads take NULL as an empty optional, where the plain ones above report a
  // mismatch.
  EXPECT_EQ(*select->get_optional_text(1), std::nullopt);
  EXPECT_EQ(*select->get_optional_int64(1), std::nullopt);
  EXPECT_EQ(*select->get_optional_blob(1), std::nullopt);
  EXPECT_EQ(*select->get_double(2), 3.0);  // an integer is a fine real
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
  {
    auto transaction = Transaction::begin(db, TransactionMode::Immediate);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.autocommit());
  }
  // The guard left its block without a commit, so its destructor has ended the transaction and row
  // 1 is gone.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM t"), 0);

  {
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
    Transaction moved = std::move(*transaction);  // the moved-from guard must not roll back
    ASSERT_TRUE(moved.commit());
    // After the commit the guard is inactive and its destructor has nothing left to undo.
    EXPECT_FALSE(moved.active());
  }
  EXPECT_EQ(rows(db, "SELECT x FROM t"), std::vector<std::string>{"2"});
}

TEST(SqliteTransaction, CannotNestAndLeavesTheOuterOneAlone) {
  Connection db = memory();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
  auto outer = Transaction::begin(db);
  ASSERT_TRUE(outer.has_value());
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
  // SQLite has no nested BEGIN. The failed attempt must not roll back on its way out: autocommit
  // stays off, and the outer commit still stores row 1.
  auto inner = Transaction::begin(db);
  ASSERT_FALSE(inner.has_value());
  EXPECT_FALSE(db.autocommit());
  ASSERT_TRUE(outer->commit());
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM t"), 1);
}

TEST(SqliteDatabaseFile, OpensAnAbsoluteFileAndRefusesANulInThePath) {
  test_support::TempDir dir;
  auto opened = open_database_file(dir / "data.sqlite3");
  ASSERT_TRUE(opened.has_value()) << opened.error().describe();
  ASSERT_TRUE(opened->exec("CREATE TABLE t(x)"));
  ASSERT_TRUE(opened->file_path().has_value());
  // Both sides are made canonical because the temporary folder may be reached through a symbolic
  // link. That needs an existing file, which is why the table is created first.
  EXPECT_EQ(std::filesystem::canonical(*opened->file_path()), std::filesystem::canonical(dir / "data.sqlite3"));

  Connection moved = std::move(*opened);
  EXPECT_TRUE(moved.exec("INSERT INTO t VALUES (1)"));

  EXPECT_FALSE(memory().file_path().has_value());

  // The length 8 keeps the NUL inside the path. SQLite takes a terminated path and would otherwise
  // open a file named "bad".
  auto nul = open_database_file(std::filesystem::path(std::string("bad\0name", 8)));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().code, SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace marlovent::storage
