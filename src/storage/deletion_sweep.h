#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "core/poisonable_mutex.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// What a deletion leaves behind in the files until this runs: the full-text
// index keeps deleted rows' trigrams in its segments until they are merged,
// and the WAL keeps the old pages until a checkpoint. One pass merges the
// index into one segment and checkpoints with TRUNCATE (with secure_delete on,
// the freed pages are zeroed on the way).
SqliteResult<void> sweep_deleted_rows(Connection& connection);

// Runs that pass on the store's own connection, in the background, after
// deletions: `delay` after the last request, so a burst of deletions costs one
// pass. The thread starts with the first request; a pass still pending when
// the sweep is destroyed runs then, so a clean close leaves nothing behind.
class DeletionSweep {
 public:
  using ConnectionMutex = core::PoisonableMutex<Connection>;

  DeletionSweep(ConnectionMutex& connection, std::chrono::milliseconds delay);
  ~DeletionSweep();

  DeletionSweep(const DeletionSweep&) = delete;
  DeletionSweep& operator=(const DeletionSweep&) = delete;

  void request();
  // Runs a pending pass now and returns once no pass is pending or running.
  void flush();
  std::uint64_t passes() const;

 private:
  void loop();
  void run_pass(std::unique_lock<std::mutex>& lock);

  ConnectionMutex& connection_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool running_ = false;
  bool stopping_ = false;
  std::uint64_t passes_ = 0;
  std::thread thread_;
};

}  // namespace marlovent::storage
