#pragma once

// The channel through which any thread asks the capture worker for a
// capture: the worker's focus and foreground hook, and the keyboard hook of
// text expansion (Ctrl+V gives `paste`, Enter gives `enter`). Sending never
// waits; triggers sent while no worker runs are lost.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/clock.h"
#include "rescue/capture_reason.h"

namespace marlovent::rescue {

// Unbounded, first in first out, any number of senders, one receiver.
class WorkSnapshotTriggerChannel {
 public:
  void send(WorkSnapshotCaptureReason reason);
  std::optional<WorkSnapshotCaptureReason> try_receive();

  // Woken: no trigger, but what the receiver waits under may have changed.
  // Changed: no trigger, but the focused field may read differently now.
  enum class Outcome : std::uint8_t { Trigger, Deadline, Closed, Woken, Changed };
  struct Received {
    Outcome outcome = Outcome::Deadline;
    WorkSnapshotCaptureReason reason = WorkSnapshotCaptureReason::Interval;
  };
  // Waits for the next trigger until the clock's monotonic time reaches
  // `deadline` (none: no deadline); Closed once closed or stop is asked.
  Received receive_until(core::Clock& clock, std::optional<core::Mono> deadline, std::stop_token stop);

  // Ends the receiver's current wait, or its next one, with Woken; several
  // wakes before it waits give one.
  void wake();

  // Ends the receiver's current wait, or its next one, with Changed, after
  // any trigger and wake; several before it waits give one.
  void changed();

  // The receiver is gone: later sends are dropped.
  void close();

  // Whether the receiver is inside receive_until, its deadline set.
  bool receiver_waiting();

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<WorkSnapshotCaptureReason> queue_;
  bool closed_ = false;
  bool waiting_ = false;
  bool woken_ = false;
  bool changed_ = false;
};

// Sends to the running worker's channel; nothing before a worker started.
void send_work_snapshot_trigger(WorkSnapshotCaptureReason reason);
// Wakes the running worker without a capture, so that it reads its
// settings again; nothing before a worker started.
void wake_work_snapshot_worker();

// The process-wide sending end. install gives false when a channel is
// installed already; clear removes `channel` only if it is the one held.
bool install_work_snapshot_trigger_sender(std::shared_ptr<WorkSnapshotTriggerChannel> channel);
void clear_work_snapshot_trigger_sender(const std::shared_ptr<WorkSnapshotTriggerChannel>& channel);
bool work_snapshot_trigger_sender_installed();

}  // namespace marlovent::rescue
