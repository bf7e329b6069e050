#pragma once

// The backup written before a lower retention limit removes items: every
// row about to go, oldest first, with its parts and image files, in the
// ordinary backup format under retention-backups/. The caller holds the
// store's mutex for the whole call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "backup/backup_error.h"
#include "core/clock.h"
#include "storage/clipboard_repository.h"

namespace marlovent::backup {

inline constexpr std::string_view RETENTION_BACKUPS_DIR_NAME = "retention-backups";
inline constexpr int RETENTION_BACKUP_MAX_NUMBER = 999;

// The folder beside the images folder.
std::filesystem::path retention_backups_dir(const std::filesystem::path& images_dir);

// "Marlovent_RetentionBackup_" + UTC "%Y%m%d_%H%M%S" [+ "_" + number] +
// ".marloventbackup"; number 0 means none.
std::string retention_backup_file_name(std::int64_t unix_ms, int number);

// The first name, plain then numbered 1 to 999, with no entry of any kind
// (links included) in `folder`; none when all are taken.
std::optional<std::filesystem::path> choose_retention_backup_path(const std::filesystem::path& folder,
                                                                  std::int64_t unix_ms);

// Writes the backup of the rows beyond `limit` and answers its path, or
// none when no row is to go. Nothing is written on any failure: an image
// that cannot be read or fails its check and a rich-text item without its
// parts are InvalidItem; every name taken is an Io error; an existing file
// is never overwritten.
backup::BackupResult<std::optional<std::filesystem::path>> write_retention_backup(
    storage::Connection& connection, const std::filesystem::path& images_dir, core::Clock& clock, std::uint64_t limit,
    const std::string& old_limit_word, const std::string& new_limit_word);

}  // namespace marlovent::backup
