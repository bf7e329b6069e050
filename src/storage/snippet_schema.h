#pragma once

#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// Brings `snippets` of an older database up to date: the eleven columns
// added since the table first shipped, then the partial unique index that
// allows one snippet per non-empty trigger. Runs at every open of the store;
// on an up-to-date table it only reads the column list. The first failure is
// returned; the index fails, for example, when two rows already share a
// non-empty trigger, and the store then does not open.
storage::RepositoryResult<void> migrate_snippet_columns(storage::Connection& connection);

}  // namespace marlovent::storage
