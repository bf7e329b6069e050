#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// How the index was filled by one initialization.
enum class FtsRebuildMode { None, Inline, Background };

struct FtsInitializationReport {
  // The index was filled (or a fill was scheduled) by this initialization.
  bool rebuild_needed = false;
  // FTS_REBUILD_RUNNING as read when the initialization ended; this is
  // what the log line shows.
  bool background_rebuild = false;
  FtsRebuildMode mode = FtsRebuildMode::None;
  // The drift test of an index that exists runs on its own thread.
  bool drift_check_scheduled = false;
};

// Sets up the trigram full-text index of history items on the store's
// connection: creates `clipboard_search_fts` when missing, (re)creates the
// three triggers that keep it in step with `clipboard_items`, and fills the
// index when it is new or when its row count differs from the number of
// searchable items (a fill that failed or was cut short earlier). The fill
// runs inline in one transaction, or, for more than
// FTS_BACKGROUND_REBUILD_THRESHOLD searchable items and a known database
// file, on the background rebuild thread. With a known database file the
// count test of an index that exists runs on a thread of its own
// (schedule_fts_drift_check), since both counts walk the whole history and
// the open is on the way to the first window. SQLite failures are Database.
storage::RepositoryResult<FtsInitializationReport> fts_initialization(
    storage::Connection& connection, const std::optional<std::filesystem::path>& database_path);

// Empties the index and fills it from the searchable items in one
// BEGIN IMMEDIATE transaction; a failure rolls the transaction back.
storage::SqliteResult<void> run_fts_rebuild_batch(storage::Connection& connection);

// FTS5's own pending-terms size, and the one a fill after a held insert
// trigger uses: past it the pending terms are written out as a segment.
inline constexpr std::int64_t FTS_DEFAULT_HASH_SIZE = 1024 * 1024;
inline constexpr std::int64_t FTS_FILL_HASH_SIZE = 16 * 1024 * 1024;

// For a bulk insert in the caller's open transaction: drops the insert
// trigger and answers the newest item id. The trigger's statement
// savepoint makes the index flush to disk for every row, several times the
// cost of the row itself; index_items_after_held_trigger then indexes the
// rows added since in one statement, with the pending-terms size raised to
// FTS_FILL_HASH_SIZE and put back (the stored setting is as before), and
// re-creates the trigger. A rollback
// of the transaction restores the trigger with the rows. Refused outside a
// transaction.
storage::SqliteResult<std::int64_t> hold_fts_insert_trigger(storage::Connection& connection);
storage::SqliteResult<void> index_items_after_held_trigger(storage::Connection& connection, std::int64_t newest);

// For a delete of most of the history in the caller's open transaction:
// the delete trigger's index delete reads back and tokenises every text that
// goes, so hold_fts_delete_trigger drops it before the delete, and
// rebuild_fts_after_held_delete then replaces the index with one filled
// from the rows that remain and re-creates the trigger. Either half is
// refused outside a transaction; a rollback restores index and trigger.
storage::SqliteResult<void> hold_fts_delete_trigger(storage::Connection& connection);
storage::SqliteResult<void> rebuild_fts_after_held_delete(storage::Connection& connection);

// The number of searchable items when the index's row count differs from
// it, nullopt when they agree; both counts are read in one transaction.
storage::SqliteResult<std::optional<std::int64_t>> fts_index_drift(storage::Connection& connection);

// "SELECT COUNT(*) FROM clipboard_items WHERE <searchable>".
storage::SqliteResult<std::int64_t> count_searchable_items(storage::Connection& connection);

}  // namespace marlovent::storage
