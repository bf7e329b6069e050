#include "storage/fts_rebuild.h"

#include <optional>
#include <string>
#include <utility>

#include "core/named_thread.h"
#include "core/perf_log.h"
#include "storage/fts_index.h"
#include "storage/connection_settings.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

std::atomic<bool>& fts_rebuild_running() {
  static std::atomic<bool> running{false};
  return running;
}

std::atomic<bool>& fts_drift_check_running() {
  static std::atomic<bool> running{false};
  return running;
}

namespace {

void fts_drift_check(const std::filesystem::path& database_path) {
  const core::PerfSpan span = core::start_perf_span("fts_drift_check");
  std::optional<std::int64_t> drift;
  bool counted = false;
  {
    // Only reads, so only the wait for a lock: the file is in WAL mode
    // already, and setting the journal mode again would contend with the
    // open that scheduled the check.
    auto connection = storage::open_database_file(database_path);
    if (connection && connection->exec("PRAGMA busy_timeout = 3000;")) {
      auto found = fts_index_drift(*connection);
      counted = found.has_value();
      if (found) drift = *found;
    }
  }
  core::finish_perf_span(span, {{"counted", counted ? "true" : "false"},
                                {"rebuild_needed", drift ? "true" : "false"}});
  if (drift) {
    fts_rebuild_running().store(true);
    core::log_perf_event("fts_rebuild_scheduled", 0.0,
                         {{"mode", "background"}, {"item_count", std::to_string(*drift)}});
  }
  fts_drift_check_running().store(false);
  if (drift) (void)fts_rebuild(database_path, *drift);
}

}  // namespace

void schedule_fts_drift_check(std::filesystem::path database_path) {
  fts_drift_check_running().store(true);
  // Both counts walk the whole history while the first window is being
  // made: the check yields to it, and a rebuild it finds stays background
  // work too.
  auto started = core::spawn_detached_thread("marlovent-fts-check", [path = std::move(database_path)] {
    core::lower_current_thread_priority();
    fts_drift_check(path);
  });
  if (!started) fts_drift_check_running().store(false);
}

void schedule_fts_rebuild(std::filesystem::path database_path, std::int64_t searchable_count) {
  fts_rebuild_running().store(true);
  core::log_perf_event("fts_rebuild_scheduled", 0.0,
                       {{"mode", "background"}, {"item_count", std::to_string(searchable_count)}});
  auto started = core::spawn_detached_thread(
      "marlovent-fts-rebuild", [path = std::move(database_path), searchable_count] {
        (void)fts_rebuild(path, searchable_count);
      });
  if (!started) fts_rebuild_running().store(false);
}

bool fts_rebuild(const std::filesystem::path& database_path, std::int64_t searchable_count) {
  const core::PerfSpan span = core::start_perf_span("fts_rebuild");
  bool success = false;
  {
    // Closing this connection at the end of the block also rolls back a
    // transaction the batch left open.
    auto connection = storage::open_database_file(database_path);
    if (connection && connection->exec(storage::kConnectionPragmas)) {
      success = run_fts_rebuild_batch(*connection).has_value();
    }
  }
  core::finish_perf_span(span, {{"mode", "background"},
                                {"item_count", std::to_string(searchable_count)},
                                {"success", success ? "true" : "false"}});
  fts_rebuild_running().store(false);
  return success;
}

}  // namespace marlovent::storage
