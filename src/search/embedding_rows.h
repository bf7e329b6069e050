#pragma once

// The embeddings semantic search keeps per history item
// (semantic_search_embeddings) go with their items: setup hands this
// clean-up to the store right after opening it, and the history deletions
// run it without naming the table.

#include "storage/clipboard_repository.h"

namespace marlovent::search {

storage::RepositoryResult<void> add_embedding_item_rows(storage::ClipboardRepository& repository);

}  // namespace marlovent::search
