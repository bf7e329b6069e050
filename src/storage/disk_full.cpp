/*
 * Tells a full disk from other write failures, and looks for the reason a database location cannot
 * be written. The is_disk_full overloads judge an error that already happened, while write_refusal
 * probes the file system without writing.
 */
#include "storage/disk_full.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace marlovent::storage {

// SQLITE_FULL matches through the primary code, but read-only must equal the plain code, so its
// extended variants do not count.
bool is_disk_full(const SqliteError& error) {
  // A store that refuses a write as read-only is one opened for reading
  // because the disk had no room (a file the user may not write fails the
  // open instead), so that is the same cause.
  return error.primary_code() == SQLITE_FULL || error.code == SQLITE_READONLY;
}

bool is_disk_full(const std::error_code& error) {
  return error == std::errc::no_space_on_device || error == std::error_condition(EDQUOT, std::generic_category());
}

bool is_disk_full(const ClipboardRepositoryError& error) {
  if (const SqliteError* cause = error.sqlite_error()) return is_disk_full(*cause);
  if (const std::error_code* cause = error.io_error()) return is_disk_full(*cause);
  return false;
}

std::optional<WriteRefusal> write_refusal(const std::filesystem::path& file) {
  // A bare file name such as "history.db" has an empty parent, which stands for the current
  // directory.
  const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0) {
    return WriteRefusal::ReadOnlyFileSystem;
  }
  // Only these errno values name a cause; another failure, such as ENOENT, yields none and the
  // later checks go on.
  const auto refused = [](const std::filesystem::path& path) {
    if (::access(path.c_str(), W_OK) == 0) return std::optional<WriteRefusal>{};
    if (errno == EROFS) return std::optional(WriteRefusal::ReadOnlyFileSystem);
    if (errno == EACCES || errno == EPERM) return std::optional(WriteRefusal::NoPermission);
    return std::optional<WriteRefusal>{};
  };
  if (auto cause = refused(folder)) return cause;
  if (::access(file.c_str(), F_OK) == 0) {
    if (auto cause = refused(file)) return cause;
  }
  if (const auto room = available_bytes(folder); room && *room == 0) return WriteRefusal::DiskFull;
  return std::nullopt;
}

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4,096,000. Both are widened
  // first so the product is computed in 64 bits.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace marlovent::storage
