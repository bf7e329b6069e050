#pragma once

#include "core/expected.h"
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/poisonable_mutex.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The error of every settings operation. The display text is fixed per kind;
// the cause is kept for debugging only and never shown.
class SettingsRepositoryError {
 public:
  enum class Kind { Database, Io, Lock };

  static SettingsRepositoryError database(SqliteError cause) { return {Kind::Database, std::move(cause)}; }
  static SettingsRepositoryError io(std::error_code cause) { return {Kind::Io, cause}; }
  static SettingsRepositoryError lock() { return {Kind::Lock, {}}; }

  // Every SQLite failure is Database and a poisoned mutex is Lock, so
  // `std::unexpected(SettingsRepositoryError(e))` works for both.
  SettingsRepositoryError(SqliteError cause) : SettingsRepositoryError(Kind::Database, std::move(cause)) {}
  SettingsRepositoryError(core::LockPoisoned) : SettingsRepositoryError(Kind::Lock, {}) {}

  Kind kind() const { return kind_; }
  // "database error", "file system error" or "database lock was poisoned".
  std::string_view message() const;
  // "Lock", "Database(SQLite error 1 (no such table: app_settings))".
  std::string debug_string() const;

 private:
  using Cause = std::variant<std::monostate, SqliteError, std::error_code>;
  SettingsRepositoryError(Kind kind, Cause cause) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  Cause cause_;
};

template <class T>
using SettingsResult = core::Expected<T, SettingsRepositoryError>;

}  // namespace marlovent::storage
