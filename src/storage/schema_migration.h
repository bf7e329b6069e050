#pragma once

#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The schema part of the store's open on a fresh connection: the connection
// pragmas, every table and index of the database and the column steps that
// bring tables of older versions up to date, the snippet columns included.
// Each step runs only after the previous one succeeded; statements commit
// one by one, so steps done before a failure stay and the next open repeats
// the whole sequence.
RepositoryResult<void> migrate_schema(Connection& connection);

}  // namespace marlovent::storage
