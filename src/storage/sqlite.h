#pragma once

// A thin owner of SQLite handles. Every call that can fail returns
// std::expected with an SqliteError that keeps SQLite's own result code and
// message, so callers decide how to map it; nothing here throws.
//
// A Connection is opened without SQLite's internal mutex: it must be used by
// one thread at a time, which the owning store guarantees with its own lock.

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace marlovent::storage {

struct SqliteError {
  // Extended result code (extended codes are switched on for every
  // connection we open), e.g. SQLITE_CONSTRAINT_UNIQUE.
  int code = 0;
  std::string message;

  // The primary result code, e.g. SQLITE_CONSTRAINT for every constraint kind.
  int primary_code() const { return code & 0xFF; }
  // "SQLite error 2067 (UNIQUE constraint failed: t.x)".
  std::string describe() const;
};

template <class T>
using SqliteResult = core::Expected<T, SqliteError>;

class Statement;
class StatementCache;

class Connection {
 public:
  // Opens `path` with the given sqlite3_open_v2 flags. The text is passed
  // to SQLite unchanged; use open_database_file for data files.
  static SqliteResult<Connection> open(const std::filesystem::path& path, int flags);
  // A private in-memory database (no file, no path).
  static SqliteResult<Connection> open_memory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs every statement of `sql` in order, stepping each to its end and
  // discarding rows; stops at the first failure.
  SqliteResult<void> exec(std::string_view sql);
  // Compiles exactly one statement; text after it other than white space
  // and semicolons is refused, so a batch never runs half-noticed.
  SqliteResult<Statement> prepare(std::string_view sql);
  // The same, but an idle statement compiled from exactly this text before
  // is used again: the statement goes back to this connection's cache, reset
  // and with its bindings cleared, when it is dropped. For the texts a
  // connection runs over and over; one built around varying values (an id
  // list spelt out) only takes a place an often used one could have held.
  SqliteResult<Statement> prepare_cached(std::string_view sql);
  // First column of the first row of a one-statement query as an integer.
  SqliteResult<std::int64_t> query_int64(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True when no transaction is open.
  bool autocommit() const;
  // The absolute file of the main database; none for memory or temporary ones.
  std::optional<std::filesystem::path> file_path() const;

  sqlite3* handle() const { return db_; }

  // The error SQLite recorded on this connection for result code `rc`.
  SqliteError error_from(int rc) const;

  // Statements prepare_cached keeps idle now.
  std::size_t idle_statement_count() const;

 private:
  explicit Connection(sqlite3* db);
  void close() noexcept;
  sqlite3* db_ = nullptr;
  // Shared only so that a statement taken from it knows whether it is still
  // there: a statement dropped after its connection is finalized instead.
  std::shared_ptr<StatementCache> statements_;
};

// Opens a database file the way every connection of the program does:
// read-write, created (0600) when missing, without SQLite's internal mutex,
// with extended result codes. The path is made absolute first and URI file names
// are not enabled, so a relative name such as "file:x?mode=memory" is the
// plain file of that name in the current folder, never a URI.
SqliteResult<Connection> open_database_file(const std::filesystem::path& path);

// The same file for reading only, for a start on a disk without room or a
// folder that may not be written. A WAL database's connection must extend
// its shared-memory file before it can read, even a read-only one. So where
// the file has a log, every committed row of both is copied into memory
// (read without shared memory, nothing written); where that cannot be done
// (a file that may not be opened for writing), or there is no log, the file
// is treated as immutable: no lock, no shared memory, the database file
// alone. Either way the connection sees the file as it was at the open, and
// every write on it fails with SQLITE_READONLY: reopen for writing before
// anything writes.
SqliteResult<Connection> open_database_file_for_reading(const std::filesystem::path& path);

// The flags used by open_database_file: SQLITE_OPEN_READWRITE |
// SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX.
int database_file_open_flags();

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  SqliteResult<void> bind_null(int index);
  SqliteResult<void> bind_int64(int index, std::int64_t value);
  SqliteResult<void> bind_double(int index, double value);
  SqliteResult<void> bind_text(int index, std::string_view value);            // copied
  SqliteResult<void> bind_blob(int index, std::span<const std::byte> value);  // copied

  SqliteResult<void> bind(int index, std::nullopt_t) { return bind_null(index); }
  SqliteResult<void> bind(int index, bool value) { return bind_int64(index, value ? 1 : 0); }
  SqliteResult<void> bind(int index, double value) { return bind_double(index, value); }
  SqliteResult<void> bind(int index, std::string_view value) { return bind_text(index, value); }
  SqliteResult<void> bind(int index, const std::string& value) { return bind_text(index, value); }
  SqliteResult<void> bind(int index, const char* value) { return bind_text(index, value); }
  SqliteResult<void> bind(int index, std::span<const std::byte> value) { return bind_blob(index, value); }
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) SqliteResult<void> bind(int index, I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      if (value > static_cast<I>(std::numeric_limits<std::int64_t>::max())) return integer_too_big(index);
    }
    return bind_int64(index, static_cast<std::int64_t>(value));
  }
  template <class T>
  SqliteResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Binds the values to ?1, ?2, ... in order; stops at the first failure.
  template <class... Args>
  SqliteResult<void> bind_all(const Args&... values) {
    SqliteResult<void> result;
    int index = 0;
    ((result = result ? bind(++index, values) : result), ...);
    return result;
  }

  // true: a row is available; false: the statement is done.
  SqliteResult<bool> step();
  // Steps to the end, discarding any rows.
  SqliteResult<void> run();
  // Makes the statement runnable again; bindings stay unless cleared.
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  bool column_is_null(int index) const;

  // Raw reads with SQLite's own conversions (NULL reads as 0 or empty).
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;

  // Checked reads: the stored value must have the asked type (a real also
  // accepts an integer, a boolean is a non-zero integer); NULL only for the
  // optional forms. A mismatch is SQLITE_MISMATCH naming the column, an
  // index out of range SQLITE_RANGE.
  SqliteResult<std::int64_t> get_int64(int index) const;
  SqliteResult<std::optional<std::int64_t>> get_optional_int64(int index) const;
  SqliteResult<double> get_double(int index) const;
  SqliteResult<std::optional<double>> get_optional_double(int index) const;
  SqliteResult<bool> get_bool(int index) const;
  SqliteResult<std::string> get_text(int index) const;
  SqliteResult<std::optional<std::string>> get_optional_text(int index) const;
  SqliteResult<std::vector<std::byte>> get_blob(int index) const;
  // The blob where SQLite holds it, without a copy: valid until the next
  // step, reset or read of the same column in another type.
  SqliteResult<std::span<const std::byte>> get_blob_view(int index) const;
  SqliteResult<std::optional<std::vector<std::byte>>> get_optional_blob(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  // Finalizes the statement, or gives it back to the cache it came from.
  void release() noexcept;
  SqliteResult<void> check_bind(int rc) const;
  SqliteResult<void> check_column(int index, int wanted_type, bool allow_null, std::string_view wanted) const;
  static SqliteResult<void> integer_too_big(int index);

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  // Set for a statement of prepare_cached: its cache and its text.
  std::weak_ptr<StatementCache> home_;
  std::string home_sql_;
};

enum class TransactionMode { Deferred, Immediate, Exclusive };

// Rolls the transaction back when dropped unless commit() succeeded, so an
// early return on any error leaves the database as it was.
class Transaction {
 public:
  static SqliteResult<Transaction> begin(Connection& connection, TransactionMode mode = TransactionMode::Deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // A failed commit leaves the transaction open; it is rolled back when
  // the guard is dropped.
  SqliteResult<void> commit();
  void rollback() noexcept;
  bool active() const { return connection_ != nullptr; }

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace marlovent::storage
