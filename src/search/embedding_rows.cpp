/*
 * Registers with the store how to clean semantic_search_embeddings, with one statement for rows
 * whose item is gone and one for all rows, holding the repository's lock meanwhile.
 */
#include "search/embedding_rows.h"

#include "storage/item_rows.h"

namespace marlovent::search {

storage::RepositoryResult<void> add_embedding_item_rows(storage::ClipboardRepository& repository) {
  static constexpr storage::ItemRowsCleanup kRows{
      "semantic_search_embeddings",
      "DELETE FROM semantic_search_embeddings WHERE item_id NOT IN (SELECT id FROM clipboard_items);",
      "DELETE FROM semantic_search_embeddings;",
  };
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return storage::add_item_rows_cleanup(**guard, kRows);
}

}  // namespace marlovent::search
