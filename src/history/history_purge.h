#pragma once

// The rows of the derived tables that follow history items. Their foreign
// keys cascade, but rows written while an item was briefly absent (or by an
// older version without foreign keys) can outlive it, so every bulk
// deletion that removed rows purges them explicitly. The caller holds the
// store's mutex and runs these inside its transaction.

#include "storage/clipboard_repository.h"

namespace marlovent::history {

// Deletes, in this order, the rows of semantic_search_embeddings,
// local_ai_analysis_cache and local_ai_user_overrides whose item_id no
// clipboard_items row has.
storage::RepositoryResult<void> run_orphan_purge(storage::Connection& connection);

// Empties the same three tables, in the same order: only when every history
// item is deleted.
storage::RepositoryResult<void> run_full_wipe(storage::Connection& connection);

}  // namespace marlovent::history
