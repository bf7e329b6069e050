#include "storage/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "storage/connection_settings.h"
#include "storage/fts_text_holds.h"
#include "storage/statement_cache.h"

namespace marlovent::storage {
namespace {

SqliteError make_error(int code, std::string message) { return SqliteError{code, std::move(message)}; }

// The error SQLite recorded on `db` for `rc`. A file that could not grow
// for want of room is SQLITE_FULL, as SQLite says of most such writes; the
// few it reports as an I/O error (the shared-memory file that a connection
// must extend before it can even read) say so only through errno.
SqliteError error_on(sqlite3* db, int rc) {
  const bool recorded = db != nullptr && sqlite3_extended_errcode(db) == rc;
  std::string message = recorded ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if ((rc & 0xFF) == SQLITE_IOERR && db != nullptr) {
    const int cause = sqlite3_system_errno(db);
    if (cause == ENOSPC || cause == EDQUOT) rc = SQLITE_FULL;
  }
  return make_error(rc, std::move(message));
}

std::string_view type_word(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

bool only_separators(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p) {
    const char c = *p;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  }
  return true;
}

SqliteResult<int> text_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(make_error(SQLITE_TOOBIG, "text is too long for SQLite"));
  }
  return static_cast<int>(text.size());
}

}  // namespace

std::string SqliteError::describe() const { return fmt::format("SQLite error {} ({})", code, message); }

// ---- Connection ----

SqliteResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(make_error(SQLITE_CANTOPEN, "database path contains a NUL character"));
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error = error_on(raw, rc);
    sqlite3_close_v2(raw);  // a failed open may still hand back a handle
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Every statement waits for another connection's lock, the first ones
  // (the settings, the schema's checks) included: another process of the
  // program may hold the file for a moment, and a refusal then is no error
  // of the user's.
  sqlite3_busy_timeout(raw, kLockWaitMs);
  // Deleted content is overwritten with zeros on every connection, whatever
  // the library's build default: deleted means gone, not merely unlinked.
  // Only a pragma that names no schema; it cannot fail on an open handle.
  sqlite3_exec(raw, "PRAGMA secure_delete = ON;", nullptr, nullptr, nullptr);
  Connection connection(raw);
  if (auto defined = define_fts_text_holds(raw); !defined) return std::unexpected(std::move(defined.error()));
  return connection;
}

SqliteResult<Connection> Connection::open_memory() {
  return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Connection::Connection(sqlite3* db)
    : db_(db), statements_(std::make_shared<StatementCache>(STATEMENT_CACHE_CAPACITY)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  // The idle statements go first; close_v2 also rolls back an open
  // transaction, and waits for statements still held elsewhere to be
  // finalized by their owners.
  statements_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::size_t Connection::idle_statement_count() const { return statements_ ? statements_->idle_count() : 0; }

SqliteError Connection::error_from(int rc) const { return error_on(db_, rc); }

SqliteResult<void> Connection::exec(std::string_view sql) {
  auto length = text_length(sql);
  if (!length) return std::unexpected(length.error());
  const char* cursor = sql.data();
  const char* const end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, cursor, static_cast<int>(end - cursor), 0, &raw, &tail);
    if (rc != SQLITE_OK) return std::unexpected(error_from(rc));
    cursor = tail;
    if (raw == nullptr) continue;  // only white space or a comment was left
    Statement statement(raw, db_);
    if (auto ran = statement.run(); !ran) return ran;
  }
  return {};
}

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  auto length = text_length(sql);
  if (!length) return std::unexpected(length.error());
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), *length, 0, &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_from(rc));
  Statement statement(raw, db_);
  if (raw == nullptr) return std::unexpected(make_error(SQLITE_MISUSE, "no SQL statement to prepare"));
  if (!only_separators(tail, sql.data() + sql.size())) {
    return std::unexpected(make_error(SQLITE_MISUSE, "more than one SQL statement given to prepare"));
  }
  return statement;
}

SqliteResult<Statement> Connection::prepare_cached(std::string_view sql) {
  if (!statements_) return prepare(sql);
  StatementCache::Taken taken = statements_->take(sql);
  if (taken.statement == nullptr) {
    auto fresh = prepare(sql);
    if (!fresh) return fresh;
    fresh->home_ = statements_;
    fresh->home_sql_ = std::move(taken.sql);
    return fresh;
  }
  Statement statement(taken.statement, db_);
  statement.home_ = statements_;
  statement.home_sql_ = std::move(taken.sql);
  return statement;
}

SqliteResult<std::int64_t> Connection::query_int64(std::string_view sql) {
  auto statement = prepare_cached(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(make_error(SQLITE_DONE, "query returned no row"));
  return statement->get_int64(0);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

std::optional<std::filesystem::path> Connection::file_path() const {
  const char* name = sqlite3_db_filename(db_, "main");
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::filesystem::path(name);
}

int database_file_open_flags() { return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX; }

namespace {

// `path` as a URI file name: every byte but the plain ones is escaped, so
// the name is the file's and nothing in it is read as a parameter.
std::string file_uri(const std::filesystem::path& absolute, std::string_view parameters) {
  std::string uri = "file:";
  for (const unsigned char c : absolute.native()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  uri += parameters;
  return uri;
}

bool has_log(const std::filesystem::path& database) {
  std::error_code error;
  const auto size = std::filesystem::file_size(database.native() + "-wal", error);
  return !error && size > 0;
}

// Every committed row of `database` and its log, copied into memory. A
// connection in exclusive locking mode keeps the log's index in its own
// memory, so it needs no shared-memory file (which a full disk cannot give)
// to read the log; the copy is made at once and that connection closed
// without a checkpoint, so nothing is written and no lock stays on the file
// for the other connections of the program. Needs a file it may open for
// writing: the exclusive lock is a write lock.
SqliteResult<Connection> copy_with_log(const std::filesystem::path& database) {
  auto source =
      Connection::open(file_uri(database, "?mode=rw"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!source) return std::unexpected(std::move(source.error()));
  sqlite3_db_config(source->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (auto set = source->exec("PRAGMA locking_mode = EXCLUSIVE;\nPRAGMA query_only = ON;"); !set) {
    return std::unexpected(std::move(set.error()));
  }
  auto copy = Connection::open_memory();
  if (!copy) return copy;
  sqlite3_backup* backup = sqlite3_backup_init(copy->handle(), "main", source->handle(), "main");
  if (backup == nullptr) return std::unexpected(copy->error_from(sqlite3_errcode(copy->handle())));
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return std::unexpected(source->error_from(stepped));
  if (finished != SQLITE_OK) return std::unexpected(copy->error_from(finished));
  if (auto set = copy->exec("PRAGMA query_only = ON;"); !set) return std::unexpected(std::move(set.error()));
  return copy;
}

}  // namespace

SqliteResult<Connection> open_database_file_for_reading(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(make_error(SQLITE_CANTOPEN, "database path cannot be made absolute"));
  if (absolute.native().find('\0') != std::string::npos) {
    return std::unexpected(make_error(SQLITE_CANTOPEN, "database path contains a NUL character"));
  }
  // What a log holds (the last writes before a stop on a full disk) is read
  // where it can be; where not (a file that may not be written), the
  // database file alone, as it was at the last checkpoint.
  if (has_log(absolute)) {
    if (auto copied = copy_with_log(absolute)) return copied;
  }
  return Connection::open(file_uri(absolute, "?mode=ro&immutable=1"),
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

SqliteResult<Connection> open_database_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(make_error(SQLITE_CANTOPEN, "database path cannot be made absolute"));
  if (absolute.native().find('\0') == std::string::npos) {
    // SQLite would create a missing file 0644; ours are private. Its -wal
    // and -shm files take the database file's mode. Any failure here is
    // left for SQLite's own open to report.
    const int fd = ::open(absolute.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  return Connection::open(absolute, database_file_open_flags());
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      home_(std::move(other.home_)),
      home_sql_(std::move(other.home_sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
    home_ = std::move(other.home_);
    home_sql_ = std::move(other.home_sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_stmt* const stmt = std::exchange(stmt_, nullptr);
  if (auto home = home_.lock()) {
    home->give_back(stmt, std::move(home_sql_));
  } else {
    sqlite3_finalize(stmt);
  }
  home_.reset();
  home_sql_.clear();
}

SqliteResult<void> Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_on(db_, rc));
}

SqliteResult<void> Statement::integer_too_big(int index) {
  return std::unexpected(
      make_error(SQLITE_TOOBIG, fmt::format("value of parameter {} does not fit a 64-bit integer", index)));
}

SqliteResult<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

SqliteResult<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

SqliteResult<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

SqliteResult<void> Statement::bind_text(int index, std::string_view value) {
  // A zero-length view may have a null data pointer, which SQLite would
  // bind as NULL rather than as the empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqliteResult<void> Statement::bind_blob(int index, std::span<const std::byte> value) {
  if (value.empty()) return check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
  return check_bind(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

SqliteResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_on(db_, rc));
}

SqliteResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

bool Statement::column_is_null(int index) const { return column_type(index) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

SqliteResult<void> Statement::check_column(int index, int wanted_type, bool allow_null, std::string_view wanted) const {
  if (index < 0 || index >= column_count()) {
    return std::unexpected(make_error(SQLITE_RANGE, fmt::format("column index {} is out of range", index)));
  }
  const int type = column_type(index);
  if (type == wanted_type || (allow_null && type == SQLITE_NULL) ||
      (wanted_type == SQLITE_FLOAT && type == SQLITE_INTEGER)) {
    return {};
  }
  return std::unexpected(make_error(SQLITE_MISMATCH, fmt::format("column {} ({}) holds {} where {} is expected", index,
                                                                 column_name(index), type_word(type), wanted)));
}

SqliteResult<std::int64_t> Statement::get_int64(int index) const {
  if (auto ok = check_column(index, SQLITE_INTEGER, false, "integer"); !ok) return std::unexpected(ok.error());
  return column_int64(index);
}

SqliteResult<std::optional<std::int64_t>> Statement::get_optional_int64(int index) const {
  if (auto ok = check_column(index, SQLITE_INTEGER, true, "integer or null"); !ok) {
    return std::unexpected(ok.error());
  }
  if (column_is_null(index)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(column_int64(index));
}

SqliteResult<double> Statement::get_double(int index) const {
  if (auto ok = check_column(index, SQLITE_FLOAT, false, "real"); !ok) return std::unexpected(ok.error());
  return column_double(index);
}

SqliteResult<std::optional<double>> Statement::get_optional_double(int index) const {
  if (auto ok = check_column(index, SQLITE_FLOAT, true, "real or null"); !ok) return std::unexpected(ok.error());
  if (column_is_null(index)) return std::optional<double>{};
  return std::optional<double>(column_double(index));
}

SqliteResult<bool> Statement::get_bool(int index) const {
  if (auto ok = check_column(index, SQLITE_INTEGER, false, "integer"); !ok) return std::unexpected(ok.error());
  return column_int64(index) != 0;
}

SqliteResult<std::string> Statement::get_text(int index) const {
  if (auto ok = check_column(index, SQLITE_TEXT, false, "text"); !ok) return std::unexpected(ok.error());
  return column_text(index);
}

SqliteResult<std::optional<std::string>> Statement::get_optional_text(int index) const {
  if (auto ok = check_column(index, SQLITE_TEXT, true, "text or null"); !ok) return std::unexpected(ok.error());
  if (column_is_null(index)) return std::optional<std::string>{};
  return std::optional<std::string>(column_text(index));
}

SqliteResult<std::vector<std::byte>> Statement::get_blob(int index) const {
  if (auto ok = check_column(index, SQLITE_BLOB, false, "blob"); !ok) return std::unexpected(ok.error());
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  if (data == nullptr) return std::vector<std::byte>{};
  return std::vector<std::byte>(data, data + size);
}

SqliteResult<std::span<const std::byte>> Statement::get_blob_view(int index) const {
  if (auto ok = check_column(index, SQLITE_BLOB, false, "blob"); !ok) return std::unexpected(ok.error());
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  if (data == nullptr) return std::span<const std::byte>{};
  return std::span<const std::byte>(data, size);
}

SqliteResult<std::optional<std::vector<std::byte>>> Statement::get_optional_blob(int index) const {
  if (column_is_null(index) && index >= 0 && index < column_count()) {
    return std::optional<std::vector<std::byte>>{};
  }
  auto blob = get_blob(index);
  if (!blob) return std::unexpected(blob.error());
  return std::optional<std::vector<std::byte>>(std::move(*blob));
}

// ---- Transaction ----

SqliteResult<Transaction> Transaction::begin(Connection& connection, TransactionMode mode) {
  std::string_view sql = "BEGIN;";
  if (mode == TransactionMode::Immediate) sql = "BEGIN IMMEDIATE;";
  if (mode == TransactionMode::Exclusive) sql = "BEGIN EXCLUSIVE;";
  if (auto begun = connection.exec(sql); !begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

SqliteResult<void> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(make_error(SQLITE_MISUSE, "transaction is not active"));
  if (auto committed = connection_->exec("COMMIT;"); !committed) {
    // SQLite may already have rolled back by itself (for example on a full
    // disk); then there is nothing left for the guard to undo.
    if (connection_->autocommit()) connection_ = nullptr;
    return committed;
  }
  connection_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  if (connection_ == nullptr) return;
  if (!connection_->autocommit()) (void)connection_->exec("ROLLBACK;");
  connection_ = nullptr;
}

}  // namespace marlovent::storage
