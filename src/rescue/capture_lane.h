#pragma once

// One capture at a time on a lane: a capture runs on a short-lived thread
// of its own and its caller waits for it on the platform clock. While a
// capture hangs, the lane answers the time-out result at once and starts no
// further thread, so stuck accessibility or OCR calls cannot pile up.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "rescue/capture_result.h"

namespace marlovent::rescue {

class CaptureLane {
 public:
  // `timeout_reason` answers a capture that does not finish in time, one
  // asked while another is outstanding, and one whose thread cannot start.
  explicit CaptureLane(std::string_view timeout_reason);

  // Runs `capture` on its own thread and waits up to `timeout_ms` of the
  // clock's monotonic time. A result that comes later is dropped.
  WorkSnapshotCaptureResult run(core::Clock& clock, std::int64_t timeout_ms,
                                std::function<WorkSnapshotCaptureResult()> capture);

  // Whether a capture thread is still running (a hung one included).
  bool busy() const;

 private:
  struct Shared;
  std::string_view timeout_reason_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace marlovent::rescue
