#include "history/history_purge.h"

namespace marlovent::history {

storage::RepositoryResult<void> run_orphan_purge(storage::Connection& connection) {
  return storage::from_sqlite(
      connection.exec("DELETE FROM semantic_search_embeddings WHERE item_id NOT IN (SELECT id FROM clipboard_items);"
                      "DELETE FROM local_ai_analysis_cache WHERE item_id NOT IN (SELECT id FROM clipboard_items);"
                      "DELETE FROM local_ai_user_overrides WHERE item_id NOT IN (SELECT id FROM clipboard_items);"));
}

storage::RepositoryResult<void> run_full_wipe(storage::Connection& connection) {
  return storage::from_sqlite(
      connection.exec("DELETE FROM semantic_search_embeddings;"
                      "DELETE FROM local_ai_analysis_cache;"
                      "DELETE FROM local_ai_user_overrides;"));
}

}  // namespace marlovent::history
