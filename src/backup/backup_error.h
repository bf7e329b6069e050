#pragma once

#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::backup {

// The one error of every backup, export and import operation. A failing
// store call passes through unchanged as Repository. Like the store's error,
// the display text is fixed per kind: causes may hold paths or content.
class HistoryBackupError {
 public:
  enum class Kind {
    Repository,
    Database,
    Io,
    Zip,
    Json,
    Image,
    InvalidBackup,
    InvalidItem,
    InvalidDestination,
    PasswordRequired,
    DecryptionFailed,
    EncryptionFailed,
  };

  HistoryBackupError(storage::ClipboardRepositoryError error) : kind_(Kind::Repository), cause_(std::move(error)) {}

  static HistoryBackupError database(storage::SqliteError cause) {
    return HistoryBackupError(Kind::Database, std::move(cause));
  }
  static HistoryBackupError io(std::error_code cause) { return HistoryBackupError(Kind::Io, cause); }
  static HistoryBackupError zip(std::string cause) { return HistoryBackupError(Kind::Zip, std::move(cause)); }
  static HistoryBackupError json(std::string cause) { return HistoryBackupError(Kind::Json, std::move(cause)); }
  static HistoryBackupError image(std::string cause) { return HistoryBackupError(Kind::Image, std::move(cause)); }
  static HistoryBackupError invalid_backup() { return HistoryBackupError(Kind::InvalidBackup); }
  // InvalidBackup for an entry larger than the cap it is read with: the
  // file may be a backup of ours, only too large to read.
  static HistoryBackupError entry_too_large() {
    HistoryBackupError error(Kind::InvalidBackup);
    error.too_large_ = true;
    return error;
  }
  static HistoryBackupError invalid_item() { return HistoryBackupError(Kind::InvalidItem); }
  static HistoryBackupError invalid_destination() { return HistoryBackupError(Kind::InvalidDestination); }
  static HistoryBackupError password_required() { return HistoryBackupError(Kind::PasswordRequired); }
  static HistoryBackupError decryption_failed() { return HistoryBackupError(Kind::DecryptionFailed); }
  static HistoryBackupError encryption_failed() { return HistoryBackupError(Kind::EncryptionFailed); }

  Kind kind() const { return kind_; }
  bool entry_too_large_error() const { return too_large_; }
  // Fixed English text of the kind; Repository gives the store error's own.
  std::string_view message() const;
  // "Io(No such file or directory (os error 2))", "Repository(Lock)".
  std::string debug_string() const;

  const storage::ClipboardRepositoryError* repository_error() const {
    return std::get_if<storage::ClipboardRepositoryError>(&cause_);
  }
  const std::error_code* io_error() const { return std::get_if<std::error_code>(&cause_); }
  const storage::SqliteError* sqlite_error() const { return std::get_if<storage::SqliteError>(&cause_); }

 private:
  using Cause = std::variant<std::monostate, storage::ClipboardRepositoryError, storage::SqliteError, std::error_code,
                             std::string>;
  explicit HistoryBackupError(Kind kind, Cause cause = {}) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  Cause cause_;
  bool too_large_ = false;
};

std::string_view kind_name(HistoryBackupError::Kind kind);

// The disk (or quota) under the store or the files had no room: the store's
// own cause, SQLite's or the file system's.
bool is_disk_full(const HistoryBackupError& error);

template <class T>
using BackupResult = core::Expected<T, HistoryBackupError>;

}  // namespace marlovent::backup
