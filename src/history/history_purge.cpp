/*
 * Runs the store's registered item-row clean-ups on the caller's connection, either for orphaned
 * rows or for all rows.
 */
#include "history/history_purge.h"

#include "storage/item_rows.h"

namespace marlovent::history {

storage::RepositoryResult<void> run_orphan_purge(storage::Connection& connection) {
  return storage::run_item_rows_cleanups(connection, storage::ItemRowsGone::Orphans);
}

storage::RepositoryResult<void> run_full_wipe(storage::Connection& connection) {
  return storage::run_item_rows_cleanups(connection, storage::ItemRowsGone::All);
}

}  // namespace marlovent::history
