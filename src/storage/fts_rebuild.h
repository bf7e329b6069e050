#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace marlovent::storage {

// Only a larger number of searchable items is indexed in the background.
inline constexpr std::int64_t FTS_BACKGROUND_REBUILD_THRESHOLD = 1000;

// FTS_REBUILD_RUNNING: true from the scheduling of a background rebuild
// until its thread has logged its result. While it is set the history query
// searches with LIKE, since the index is still incomplete. Plain atomic
// loads and stores; nothing else is guarded by it.
std::atomic<bool>& fts_rebuild_running();

// Sets the flag, logs "fts_rebuild_scheduled" and starts the detached thread
// "marlovent-fts-rebuild" running fts_rebuild. If the thread cannot start,
// the flag is cleared again. Never fails.
void schedule_fts_rebuild(std::filesystem::path database_path, std::int64_t searchable_count);

// The body of the rebuild thread: its own connection with the store's
// connection settings, the rebuild batch, the log line "fts_rebuild", then
// the flag is cleared. Returns whether the rebuild succeeded (the thread
// drops it; the log line carries it).
bool fts_rebuild(const std::filesystem::path& database_path, std::int64_t searchable_count);

}  // namespace marlovent::storage
