/*
 * Registers the clean-up of the two per-item analysis tables with the clipboard store. Each table
 * gets one statement that deletes rows whose item no longer exists and one that empties it.
 */
#include "ai/analysis_rows.h"

#include "storage/item_rows.h"

namespace marlovent::ai {

storage::RepositoryResult<void> add_analysis_item_rows(storage::ClipboardRepository& repository) {
  static constexpr storage::ItemRowsCleanup kRows[] = {
      {"local_ai_analysis_cache",
       "DELETE FROM local_ai_analysis_cache WHERE item_id NOT IN (SELECT id FROM clipboard_items);",
       "DELETE FROM local_ai_analysis_cache;"},
      {"local_ai_user_overrides",
       "DELETE FROM local_ai_user_overrides WHERE item_id NOT IN (SELECT id FROM clipboard_items);",
       "DELETE FROM local_ai_user_overrides;"},
  };
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  for (const storage::ItemRowsCleanup& rows : kRows) {
    // The first failure ends the loop and is returned; a table registered before it is not taken
    // back here.
    if (auto added = storage::add_item_rows_cleanup(**guard, rows); !added) return added;
  }
  return {};
}

}  // namespace marlovent::ai
