/*
 * Turns a HistoryBackupError into text and answers whether a full disk caused it. There are two
 * kinds of text: message() is chosen by the kind, while debug_string() adds the stored cause.
 * is_disk_full looks at the type of the cause instead of the kind and passes it to the matching
 * storage check.
 */
#include "backup/backup_error.h"

#include "storage/disk_full.h"

#include <fmt/format.h>

namespace marlovent::backup {

std::string_view kind_name(HistoryBackupError::Kind kind) {
  using Kind = HistoryBackupError::Kind;
  switch (kind) {
    case Kind::Repository: return "Repository";
    case Kind::Database: return "Database";
    case Kind::Io: return "Io";
    case Kind::Zip: return "Zip";
    case Kind::Json: return "Json";
    case Kind::Image: return "Image";
    case Kind::InvalidBackup: return "InvalidBackup";
    case Kind::InvalidItem: return "InvalidItem";
    case Kind::InvalidDestination: return "InvalidDestination";
    case Kind::PasswordRequired: return "PasswordRequired";
    case Kind::DecryptionFailed: return "DecryptionFailed";
    case Kind::EncryptionFailed: return "EncryptionFailed";
  }
  // Reached only by a value outside the enumerators. Without a default above, compilers can warn
  // when a new kind has no case.
  return "Unknown";
}

std::string_view HistoryBackupError::message() const {
  switch (kind_) {
    // The pointer is not null here: only the constructor taking a store error sets Repository, and
    // it stores that error as the cause.
    case Kind::Repository: return repository_error()->message();
    case Kind::Database: return "database error";
    case Kind::Io: return "file system error";
    case Kind::Zip: return "zip archive error";
    case Kind::Json: return "json error";
    case Kind::Image: return "image error";
    case Kind::InvalidBackup: return "the file is not a valid backup";
    case Kind::InvalidItem: return "a backup item does not match its data";
    case Kind::InvalidDestination: return "the backup destination has no file name";
    case Kind::PasswordRequired: return "a backup password is required";
    case Kind::DecryptionFailed: return "the backup could not be decrypted";
    case Kind::EncryptionFailed: return "the backup could not be encrypted";
  }
  return "unknown error";
}

std::string HistoryBackupError::debug_string() const {
  // One overload for each alternative of Cause; std::visit needs them all, so a new cause type
  // needs its own here.
  struct Describe {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const storage::ClipboardRepositoryError& error) const {
      return error.debug_string();
    }
    std::optional<std::string> operator()(const storage::SqliteError& error) const { return error.describe(); }
    std::optional<std::string> operator()(const std::error_code& error) const {
      return fmt::format("{} (os error {})", error.message(), error.value());
    }
    std::optional<std::string> operator()(const std::string& text) const { return text; }
  };
  const auto cause = std::visit(Describe{}, cause_);
  // A kind without a cause is just its name, as "InvalidItem"; a Zip error with the text "bad
  // header" gives "Zip(bad header)".
  if (!cause) return std::string(kind_name(kind_));
  return fmt::format("{}({})", kind_name(kind_), *cause);
}

// The variant holds one cause at a time, so at most one of these tests matches. Errors with a text
// cause or none, such as Zip or PasswordRequired, answer false.
bool is_disk_full(const HistoryBackupError& error) {
  if (const auto* cause = error.repository_error()) return storage::is_disk_full(*cause);
  if (const auto* cause = error.sqlite_error()) return storage::is_disk_full(*cause);
  if (const auto* cause = error.io_error()) return storage::is_disk_full(*cause);
  return false;
}

}  // namespace marlovent::backup
