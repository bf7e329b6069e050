#pragma once

// The rows of the derived tables that follow history items. Their foreign
// keys cascade, but rows written while an item was briefly absent (or by an
// older version without foreign keys) can outlive it, so every bulk
// deletion that removed rows purges them explicitly. The caller holds the
// store's mutex and runs these inside its transaction.
//
// The tables belong to the folders above; each hands its clean-up to the
// store's connection when the store opens (storage/item_rows.h), and these
// announce the deletion.

#include "storage/clipboard_repository.h"

namespace marlovent::history {

// Deletes the rows of every clean-up the store was handed whose item_id no
// clipboard_items row has.
storage::RepositoryResult<void> run_orphan_purge(storage::Connection& connection);

// Empties the same tables: only when every history item is deleted.
storage::RepositoryResult<void> run_full_wipe(storage::Connection& connection);

}  // namespace marlovent::history
