/*
 * Brings an older SQLite database into place as the program's own when none is there yet. The
 * guards come first and end with NotNeeded; after them the target folder is made, leftovers of the
 * staging file are removed, the old database is copied into the staging file and a rename puts it
 * in place. The copy helper's connections go out of scope before that rename.
 */
#include "setup/legacy_database.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>

#include "core/private_files.h"
#include "storage/sqlite.h"

namespace marlovent::shell {
namespace {

struct BackupDeleter {
  void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

bool file_info_readable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

std::string database_error(const storage::SqliteError& error) { return "database error: " + error.describe(); }

core::Expected<void, std::string> copy_with_backup(const std::filesystem::path& legacy,
                                                  const std::filesystem::path& target) {
  auto source = storage::Connection::open(legacy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!source) return std::unexpected(database_error(source.error()));
  auto dest = storage::open_database_file(target);
  if (!dest) return std::unexpected(database_error(dest.error()));
  sqlite3_busy_timeout(source->handle(), 5000);
  sqlite3_busy_timeout(dest->handle(), 5000);

  std::unique_ptr<sqlite3_backup, BackupDeleter> backup(
      sqlite3_backup_init(dest->handle(), "main", source->handle(), "main"));
  if (!backup) return std::unexpected(database_error(dest->error_from(sqlite3_errcode(dest->handle()))));
  // -1 asks for all remaining pages in one step, so any result but SQLITE_DONE is a failure. The
  // busy timeouts set above let it wait for a lock before it gives up.
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  // release() keeps the deleter from finishing the same handle a second time; finishing by hand
  // yields the result code.
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped != SQLITE_DONE) return std::unexpected(database_error(dest->error_from(stepped)));
  if (finished != SQLITE_OK) return std::unexpected(database_error(dest->error_from(finished)));
  return {};
}

}  // namespace

core::Expected<LegacyTakeOver, std::string> take_over_legacy_database(
    const std::filesystem::path& database_path, const std::optional<std::filesystem::path>& appdata) {
  if (file_info_readable(database_path)) return LegacyTakeOver::NotNeeded;
  if (!appdata || !appdata->is_absolute()) return LegacyTakeOver::NotNeeded;
  const std::filesystem::path legacy = *appdata / kLegacyDataFolder / kLegacyDatabaseFile;
  if (!file_info_readable(legacy)) return LegacyTakeOver::NotNeeded;

  if (!core::create_private_directories(database_path.parent_path())) {
    return std::unexpected(std::string("file system error"));
  }
  // Kept next to the target, since a rename can replace a name in one move only within a file
  // system.
  std::filesystem::path staging = database_path;
  staging += ".takeover";
  std::error_code error;
  // A copy an earlier start left half done is started over.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    // The side files go as well: SQLite could otherwise apply an old journal to the new copy.
    std::filesystem::path leftover = staging;
    leftover += suffix;
    std::filesystem::remove(leftover, error);
  }
  if (auto copied = copy_with_backup(legacy, staging); !copied) {
    std::filesystem::remove(staging, error);
    return std::unexpected(copied.error());
  }
  std::filesystem::rename(staging, database_path, error);
  if (error) {
    std::filesystem::remove(staging, error);
    return std::unexpected(std::string("file system error"));
  }
  return LegacyTakeOver::Copied;
}

}  // namespace marlovent::shell
