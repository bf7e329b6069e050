/*
 * Merges the full-text index and truncates the WAL a while after deletions, on a thread that
 * sleeps until the pass is due. mutex_ guards the due time and the flags, and changed_ wakes the
 * waiters. The thread, flush and the destructor share run_pass, which gives up mutex_ while the
 * database works.
 */
#include "storage/deletion_sweep.h"

#include "core/named_thread.h"
#include "core/perf_log.h"

namespace marlovent::storage {

SqliteResult<void> sweep_deleted_rows(Connection& connection) {
  if (auto merged = connection.exec("INSERT INTO clipboard_search_fts(clipboard_search_fts) VALUES('optimize');");
      !merged) {
    return merged;
  }
  // The merge itself writes pages to the WAL, so the checkpoint comes after it.
  return connection.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

DeletionSweep::DeletionSweep(ConnectionMutex& connection, std::chrono::milliseconds delay)
    : connection_(connection), delay_(delay) {}

DeletionSweep::~DeletionSweep() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::unique_lock lock(mutex_);
  if (due_) run_pass(lock);
}

void DeletionSweep::request() {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // Overwrites an earlier due time: with a 500 ms delay, requests at 0 and 300 ms lead to one pass
  // at 800 ms.
  due_ = std::chrono::steady_clock::now() + delay_;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] {
      core::set_current_thread_name("marlovent-deletion-sweep");
      loop();
    });
  }
  changed_.notify_all();
}

void DeletionSweep::flush() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !running_; });
  if (due_) run_pass(lock);
}

std::uint64_t DeletionSweep::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

void DeletionSweep::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!due_ || running_) {
      changed_.wait(lock);
      continue;
    }
    // A copy, because flush can reset due_ while the wait has mutex_ released.
    const auto due = *due_;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    run_pass(lock);
  }
}

// Called with `lock` held; releases it while the pass runs.
void DeletionSweep::run_pass(std::unique_lock<std::mutex>& lock) {
  // Cleared before the unlock, so a request made during the pass stays pending afterwards.
  due_.reset();
  running_ = true;
  lock.unlock();
  {
    [[maybe_unused]] const core::PerfSpan span = core::start_perf_span("deletion_sweep");
    // A store whose lock is poisoned is not touched again; its rows are
    // the closing's business.
    if (auto guard = connection_.lock()) (void)sweep_deleted_rows(**guard);
  }
  lock.lock();
  running_ = false;
  ++passes_;
  changed_.notify_all();
}

}  // namespace marlovent::storage
