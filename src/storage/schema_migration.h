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

// The same without the pragmas. On a schema that is already current every
// statement finds its table, index or column there and writes nothing, so
// a connection opened for reading only runs it too: it fails (READONLY)
// only where a step is still to be made.
RepositoryResult<void> apply_schema_steps(Connection& connection);

}  // namespace marlovent::storage
