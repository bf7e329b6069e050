#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "storage/clipboard_repository_error.h"

namespace marlovent::storage {

// The disk (or the user's quota) had no room for the write: SQLite's
// SQLITE_FULL, or ENOSPC / EDQUOT from a file of the store's own, or a
// write refused by a store opened for reading for that reason.
bool is_disk_full(const ClipboardRepositoryError& error);
bool is_disk_full(const SqliteError& error);
bool is_disk_full(const std::error_code& error);

// Why the store cannot write where it lives.
enum class WriteRefusal : std::uint8_t {
  // No room on the disk (or in the user's quota).
  DiskFull,
  // The file system is mounted read-only (a read-only mount, or one the
  // system remounted read-only after errors).
  ReadOnlyFileSystem,
  // The user may not write the folder or the database file.
  NoPermission,
};

// Why `file` (the database file, which may not exist yet) and its folder
// cannot be written now; none when nothing says so.
std::optional<WriteRefusal> write_refusal(const std::filesystem::path& file);

// The bytes an unprivileged writer may still use on the disk that holds
// `folder`; none when the system cannot tell.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& folder);

}  // namespace marlovent::storage
