#include "rescue/trigger_channel.h"

#include <chrono>
#include <utility>


namespace marlovent::rescue {

namespace {

// The process-wide sender slot. Its mutex is held for one send only.
struct SenderSlot {
  std::mutex mutex;
  std::shared_ptr<WorkSnapshotTriggerChannel> channel;
};

SenderSlot& sender_slot() {
  static SenderSlot slot;
  return slot;
}

// How often a wait looks at time that only a test moves.
constexpr std::int64_t kReceivePollMs = 50;

}  // namespace

void WorkSnapshotTriggerChannel::send(WorkSnapshotCaptureReason reason) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(reason);
  }
  ready_.notify_one();
}

std::optional<WorkSnapshotCaptureReason> WorkSnapshotTriggerChannel::try_receive() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  const auto reason = queue_.front();
  queue_.pop_front();
  return reason;
}

WorkSnapshotTriggerChannel::Received WorkSnapshotTriggerChannel::receive_until(core::Clock& clock,
                                                                               std::optional<core::Mono> deadline,
                                                                               std::stop_token stop) {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  const auto ready = [&] { return !queue_.empty() || woken_ || changed_ || closed_ || stop.stop_requested(); };
  const auto wait_step = [&](std::int64_t real_ms) {
    if (real_ms > 0) ready_.wait_for(lock, stop, std::chrono::milliseconds(real_ms), ready);
    return ready();
  };
  if (deadline) {
    clock.wait_until(*deadline, kReceivePollMs, wait_step);
  } else {
    ready_.wait(lock, stop, ready);
  }
  waiting_ = false;
  if (closed_ || stop.stop_requested()) return {Outcome::Closed, WorkSnapshotCaptureReason::Interval};
  if (!queue_.empty()) {
    const auto reason = queue_.front();
    queue_.pop_front();
    return {Outcome::Trigger, reason};
  }
  if (std::exchange(woken_, false)) return {Outcome::Woken, WorkSnapshotCaptureReason::Interval};
  if (std::exchange(changed_, false)) return {Outcome::Changed, WorkSnapshotCaptureReason::Interval};
  return {Outcome::Deadline, WorkSnapshotCaptureReason::Interval};
}

bool WorkSnapshotTriggerChannel::receiver_waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void WorkSnapshotTriggerChannel::wake() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    woken_ = true;
  }
  ready_.notify_one();
}

void WorkSnapshotTriggerChannel::changed() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    changed_ = true;
  }
  ready_.notify_one();
}

void WorkSnapshotTriggerChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  ready_.notify_all();
}

void send_work_snapshot_trigger(WorkSnapshotCaptureReason reason) {
  SenderSlot& slot = sender_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.channel) slot.channel->send(reason);
}

void wake_work_snapshot_worker() {
  SenderSlot& slot = sender_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.channel) slot.channel->wake();
}

bool install_work_snapshot_trigger_sender(std::shared_ptr<WorkSnapshotTriggerChannel> channel) {
  SenderSlot& slot = sender_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.channel) return false;
  slot.channel = std::move(channel);
  return true;
}

void clear_work_snapshot_trigger_sender(const std::shared_ptr<WorkSnapshotTriggerChannel>& channel) {
  SenderSlot& slot = sender_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.channel == channel) slot.channel.reset();
}

bool work_snapshot_trigger_sender_installed() {
  SenderSlot& slot = sender_slot();
  std::lock_guard lock(slot.mutex);
  return slot.channel != nullptr;
}

}  // namespace marlovent::rescue
