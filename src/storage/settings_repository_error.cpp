/*
 * Gives a settings error its two texts: the display wording follows the kind alone, while the
 * debug form is built from whichever cause the variant holds.
 */
#include "storage/settings_repository_error.h"

#include <fmt/format.h>

namespace marlovent::storage {

std::string_view SettingsRepositoryError::message() const {
  switch (kind_) {
    case Kind::Database: return "database error";
    case Kind::Io: return "file system error";
    case Kind::Lock: return "database lock was poisoned";
  }
  return "database error";
}

std::string SettingsRepositoryError::debug_string() const {
  if (const auto* sqlite = std::get_if<SqliteError>(&cause_)) return fmt::format("Database({})", sqlite->describe());
  if (const auto* io = std::get_if<std::error_code>(&cause_)) {
    return fmt::format("Io({} (os error {}))", io->message(), io->value());
  }
  // Neither cause is held, as after lock(), which leaves the variant at std::monostate.
  return "Lock";
}

}  // namespace marlovent::storage
