#include "storage/disk_full.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace marlovent::storage {

bool is_disk_full(const ClipboardRepositoryError& error) {
  if (const SqliteError* cause = error.sqlite_error()) return cause->primary_code() == SQLITE_FULL;
  if (const std::error_code* cause = error.io_error()) {
    return *cause == std::errc::no_space_on_device || *cause == std::error_condition(EDQUOT, std::generic_category());
  }
  return false;
}

}  // namespace marlovent::storage
