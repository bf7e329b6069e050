#include "history/history_purge.h"

#include "storage/item_rows.h"

namespace marlovent::history {

storage::RepositoryResult<void> run_orphan_purge(storage::Connection& connection) {
  if (auto purged = storage::from_sqlite(connection.exec(
          "DELETE FROM semantic_search_embeddings WHERE item_id NOT IN (SELECT id FROM clipboard_items);"));
      !purged) {
    return purged;
  }
  return storage::run_item_rows_cleanups(connection, storage::ItemRowsGone::Orphans);
}

storage::RepositoryResult<void> run_full_wipe(storage::Connection& connection) {
  if (auto wiped = storage::from_sqlite(connection.exec("DELETE FROM semantic_search_embeddings;")); !wiped) {
    return wiped;
  }
  return storage::run_item_rows_cleanups(connection, storage::ItemRowsGone::All);
}

}  // namespace marlovent::history
