#include "rescue/capture_lane.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace marlovent::rescue {

struct CaptureLane::Shared {
  std::mutex mutex;
  std::condition_variable arrived;
  bool busy = false;
  // The result of the current capture, once its thread has sent it.
  std::optional<WorkSnapshotCaptureResult> result;
  // Bumped per capture so a late thread never answers a newer caller.
  std::uint64_t generation = 0;
};

CaptureLane::CaptureLane(std::string_view timeout_reason)
    : timeout_reason_(timeout_reason), shared_(std::make_shared<Shared>()) {}

bool CaptureLane::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy;
}

WorkSnapshotCaptureResult CaptureLane::run(core::Clock& clock, std::int64_t timeout_ms,
                                           std::function<WorkSnapshotCaptureResult()> capture) {
  // Taken before the thread exists, so the wait is measured from the call.
  const core::Mono deadline{clock.mono().ns + timeout_ms * 1'000'000};
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->busy) return bare_failure(timeout_reason_);
    shared_->busy = true;
    shared_->result.reset();
    generation = ++shared_->generation;
  }
  try {
    std::thread([shared = shared_, generation, capture = std::move(capture)] {
      WorkSnapshotCaptureResult result;
      bool produced = false;
      try {
        result = capture();
        produced = true;
      } catch (...) {
        // A capture that fails unexpectedly sends nothing: its caller
        // answers the time-out result.
      }
      {
        std::lock_guard lock(shared->mutex);
        if (produced && shared->generation == generation) shared->result = std::move(result);
        shared->busy = false;
      }
      shared->arrived.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(shared_->mutex);
    shared_->busy = false;
    return bare_failure(timeout_reason_);
  }

  std::unique_lock lock(shared_->mutex);
  const auto done = [&] { return shared_->result.has_value() || !shared_->busy; };
  clock.wait_until(deadline, 5, [&](std::int64_t real_wait_ms) {
    if (real_wait_ms > 0) shared_->arrived.wait_for(lock, std::chrono::milliseconds(real_wait_ms), done);
    return done();
  });
  // From here on a late thread of this capture is dropped.
  ++shared_->generation;
  if (!shared_->result) return bare_failure(timeout_reason_);
  WorkSnapshotCaptureResult result = std::move(*shared_->result);
  shared_->result.reset();
  return result;
}

}  // namespace marlovent::rescue
