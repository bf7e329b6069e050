#pragma once

#include "storage/clipboard_repository_error.h"

namespace marlovent::storage {

// The disk (or the user's quota) had no room for the write: SQLite's
// SQLITE_FULL, or ENOSPC / EDQUOT from a file of the store's own.
bool is_disk_full(const ClipboardRepositoryError& error);

}  // namespace marlovent::storage
