#include "storage/disk_full.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

namespace marlovent::storage {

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

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace marlovent::storage
