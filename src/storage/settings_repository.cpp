/*
 * Stores settings as key and value rows in the database file, over a connection that one mutex
 * guards. Opening sets up the connection and the table, and falls back to a reading connection
 * where the file cannot be written. Callers then go through functions that take the lock, pass the
 * guarded connection to a statement function and release the lock on return. The statement
 * functions never lock, so several of them can share one hold or one transaction.
 */
#include "storage/settings_repository.h"

#include <sqlite3.h>

#include "core/private_files.h"
#include "core/time.h"
#include "storage/connection_settings.h"
#include "storage/disk_full.h"

namespace marlovent::storage {
namespace {

// The same columns as the app_settings table of the base schema, so it does not matter whether
// this store or the schema sequence reaches a new file first.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS app_settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");";
constexpr std::string_view kSelect = "SELECT value FROM app_settings WHERE key = ?1";
// When the value is unchanged the row keeps its old updated_at too, so that column tells when the
// value last changed, not when it was last written. The statement still succeeds in that case.
constexpr std::string_view kUpsert =
    "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at "
    // A value written again as it is changes nothing: the file stays as it
    // was, so the history's revision, which follows every commit to it, does
    // not move and an open window reads no list for it (the page saves its
    // size on every show).
    "WHERE app_settings.value IS NOT excluded.value";
constexpr std::string_view kDelete = "DELETE FROM app_settings WHERE key = ?1";
// A settings statement that meets another connection's write lock waits
// this long before it fails.
constexpr int kBusyTimeoutMs = 5000;

// Returns a bare unexpected, which converts to a SettingsResult of any value type, so every
// function here can return it directly.
std::unexpected<SettingsRepositoryError> failed(SqliteError error) {
  return std::unexpected(SettingsRepositoryError::database(std::move(error)));
}

// Fits statements whose one parameter is ?1 and whose rows, if any, do not matter. SQLite counts
// parameters from 1.
SettingsResult<void> run_with_key(Connection& connection, std::string_view sql, std::string_view key) {
  auto statement = connection.prepare(sql);
  if (!statement) return failed(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, key); !bound) return failed(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return failed(std::move(ran.error()));
  return {};
}

SqliteResult<Connection> open_settings_connection(const std::filesystem::path& path, bool for_reading) {
  auto connection = for_reading ? open_database_file_for_reading(path) : open_database_file(path);
  if (!connection) return connection;
  if (auto pragmas = connection->exec(for_reading ? kReadingConnectionPragmas : kConnectionPragmas); !pragmas) {
    return std::unexpected(std::move(pragmas.error()));
  }
  // Set before the table statement, which may already meet another connection's write lock.
  sqlite3_busy_timeout(connection->handle(), kBusyTimeoutMs);
  // Over a reading connection this passes only if the table exists, since then nothing is written.
  // A file without the table therefore fails to open for reading.
  if (auto created = connection->exec(kCreateTable); !created) return std::unexpected(std::move(created.error()));
  return connection;
}

}  // namespace

// Leaves reading_ null, so opened_for_reading() is false for good and lock() never reopens the
// file.
SettingsRepository::SettingsRepository(Connection connection, core::Clock& clock)
    : connection_(std::make_unique<ConnectionMutex>(std::move(connection))), clock_(&clock) {}

// The flag lives on the heap because an atomic cannot be moved, while the repository can.
SettingsRepository::SettingsRepository(Connection connection, core::Clock& clock, std::filesystem::path database_path)
    : connection_(std::make_unique<ConnectionMutex>(std::move(connection))),
      clock_(&clock),
      reading_(std::make_unique<std::atomic<bool>>(true)),
      database_path_(std::move(database_path)) {}

// Besides taking the mutex, this is where a reading connection is exchanged for a writing one, so
// any operation, a read included, can bring writing back.
SettingsResult<SettingsRepository::ConnectionGuard> SettingsRepository::lock() {
  auto guard = connection_->lock();
  if (!guard) return std::unexpected(SettingsRepositoryError::lock());
  // The reading connection must not stay once another writes the file; a
  // failed try costs an open, and only while the disk has no room.
  if (opened_for_reading()) {
    // If the open fails, its error is dropped and the guard keeps the reading connection, so reads
    // go on working.
    if (auto writing = open_settings_connection(database_path_, false)) {
      **guard = std::move(*writing);
      // Cleared only after the new connection is in place; later locks then skip the open. The
      // flag is atomic because opened_for_reading() may be called without the mutex.
      reading_->store(false);
    }
  }
  return std::move(*guard);
}

SettingsResult<SettingsRepository> open_settings_repository(const std::filesystem::path& database_path,
                                                            core::Clock& clock) {
  // A bare file name such as "app.db" has an empty parent path and needs no folder.
  if (const std::filesystem::path parent = database_path.parent_path(); !parent.empty()) {
    if (auto made = core::create_private_directories(parent); !made) {
      return std::unexpected(SettingsRepositoryError::io(made.error()));
    }
  }
  auto connection = open_settings_connection(database_path, false);
  if (connection) return SettingsRepository(std::move(*connection), clock);
  // Where the disk has no room, or the file or its folder may not be
  // written, the file is opened for reading only, as the history store is:
  // the stored settings still apply, and each write fails.
  if (connection.error().primary_code() == SQLITE_FULL || write_refusal(database_path)) {
    if (auto reading = open_settings_connection(database_path, true)) {
      return SettingsRepository(std::move(*reading), clock, database_path);
    }
  }
  // Reached also when the reading open failed; the error returned is that of the writing attempt,
  // which came first.
  return failed(std::move(connection.error()));
}

// An empty optional means the key has no row, which differs from a stored empty string. One step
// is enough, as key is the primary key and at most one row matches.
SettingsResult<std::optional<std::string>> select_setting_value(Connection& connection, std::string_view key) {
  auto statement = connection.prepare(kSelect);
  if (!statement) return failed(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, key); !bound) return failed(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return failed(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  // Builds its own string while the statement is still alive, so the result does not depend on it.
  return std::optional<std::string>(statement->column_text(0));
}

SqliteResult<void> upsert_setting_row(Connection& connection, std::string_view key, std::string_view value,
                                      std::string_view updated_at) {
  auto statement = connection.prepare(kUpsert);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // The arguments go to ?1, ?2 and ?3 in this order.
  if (auto bound = statement->bind_all(key, value, updated_at); !bound) return bound;
  return statement->run();
}

SettingsResult<void> upsert_setting(Connection& connection, core::Clock& clock, std::string_view key,
                                    std::string_view value) {
  if (auto upserted = upsert_setting_row(connection, key, value, core::now_rfc3339_ms(clock)); !upserted) {
    return failed(std::move(upserted.error()));
  }
  return {};
}

SettingsResult<void> delete_setting(Connection& connection, std::string_view key) {
  return run_with_key(connection, kDelete, key);
}

SettingsResult<std::optional<std::string>> read_setting(SettingsRepository& repository, std::string_view key) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The first star opens the result and the second the guard, giving the connection. The guard
  // lives until the function returns, so the select runs under the lock.
  return select_setting_value(**guard, key);
}

SettingsResult<void> write_setting(SettingsRepository& repository, std::string_view key, std::string_view value) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return upsert_setting(**guard, repository.clock(), key, value);
}

SettingsResult<void> remove_setting(SettingsRepository& repository, std::string_view key) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return delete_setting(**guard, key);
}

// The result has one entry per key, so values[i] belongs to keys[i]: for keys a and b with only b
// stored it is an empty optional, then b's value. The single hold keeps writes made through this
// repository from falling between the selects.
SettingsResult<std::vector<std::optional<std::string>>> read_settings(SettingsRepository& repository,
                                                                      std::span<const std::string_view> keys) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (const std::string_view key : keys) {
    auto value = select_setting_value(**guard, key);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return values;
}

SettingsResult<void> write_settings(SettingsRepository& repository, std::span<const SettingWrite> writes) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // Immediate takes the write lock now, so waiting for another writer happens here and not at the
  // first upsert. Declared after the guard, the transaction is destroyed before the mutex is
  // released.
  auto transaction = Transaction::begin(**guard, TransactionMode::Immediate);
  if (!transaction) return failed(std::move(transaction.error()));
  for (const auto& [key, value] : writes) {
    // Returns without reaching the commit, so the earlier pairs are not kept either. If a key
    // occurs twice, the later pair wins.
    if (auto written = upsert_setting(**guard, repository.clock(), key, value); !written) return written;
  }
  if (auto committed = transaction->commit(); !committed) return failed(std::move(committed.error()));
  return {};
}

}  // namespace marlovent::storage
