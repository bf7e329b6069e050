#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/poisonable_mutex.h"
#include "storage/settings_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The key/value settings store: a connection of its own to the database
// file, behind a mutex of its own. Built once at start-up and shared by every
// thread; nothing is cached, every read goes to the table.
class SettingsRepository {
 public:
  using ConnectionMutex = core::PoisonableMutex<Connection>;
  // Holds the mutex until dropped; `*guard` / `guard->` is the connection.
  // An operation that unwinds with an exception while holding it poisons the
  // mutex for good.
  using ConnectionGuard = ConnectionMutex::Guard;

  SettingsRepository(Connection connection, core::Clock& clock);
  // A connection opened for reading only because the disk at `database_path`
  // had no room: each lock first tries to open the file for writing again.
  SettingsRepository(Connection connection, core::Clock& clock, std::filesystem::path database_path);
  SettingsRepository(SettingsRepository&&) noexcept = default;
  SettingsRepository& operator=(SettingsRepository&&) noexcept = default;

  // Lock once the mutex is poisoned.
  SettingsResult<ConnectionGuard> lock();
  bool opened_for_reading() const { return reading_ && reading_->load(); }
  // Source of the `updated_at` of every write.
  core::Clock& clock() const { return *clock_; }

 private:
  std::unique_ptr<ConnectionMutex> connection_;  // on the heap so the value can move
  core::Clock* clock_;
  std::unique_ptr<std::atomic<bool>> reading_;
  std::filesystem::path database_path_;
};

// Creates the folder of `database_path` (0700; Io on failure), opens its own
// connection to the file, runs the connection pragmas and creates the table
// when missing (Database on failure). Where the disk has no room for that,
// the file is opened for reading only.
SettingsResult<SettingsRepository> open_settings_repository(const std::filesystem::path& database_path,
                                                            core::Clock& clock);

// The three statements on one key. The caller holds the mutex.
SettingsResult<std::optional<std::string>> select_setting_value(Connection& connection, std::string_view key);
// `updated_at` is the clock's time, UTC RFC 3339 with milliseconds and "Z".
SettingsResult<void> upsert_setting(Connection& connection, core::Clock& clock, std::string_view key,
                                    std::string_view value);
// The upsert's statement alone, for a write that must share the transaction
// of another store's connection (the history store's, with its prune).
SqliteResult<void> upsert_setting_row(Connection& connection, std::string_view key, std::string_view value,
                                      std::string_view updated_at);
// Deleting a key without a row succeeds.
SettingsResult<void> delete_setting(Connection& connection, std::string_view key);

// The same, each under one hold of the mutex.
SettingsResult<std::optional<std::string>> read_setting(SettingsRepository& repository, std::string_view key);
SettingsResult<void> write_setting(SettingsRepository& repository, std::string_view key, std::string_view value);
SettingsResult<void> remove_setting(SettingsRepository& repository, std::string_view key);

// Several keys read under one hold, in the given order; the first failing
// select ends the read.
SettingsResult<std::vector<std::optional<std::string>>> read_settings(SettingsRepository& repository,
                                                                      std::span<const std::string_view> keys);

using SettingWrite = std::pair<std::string_view, std::string>;
// Several keys written under one hold in one transaction: all or none.
SettingsResult<void> write_settings(SettingsRepository& repository, std::span<const SettingWrite> writes);

}  // namespace marlovent::storage
