/*
 * Holds threads while a flag is closed; one condition variable serves both the held threads and
 * those counting them, hence notify_all everywhere.
 */
#include "platform/sim/gate.h"

namespace marlovent::platform::sim {

void Gate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
  changed_.notify_all();
}

void Gate::pass() {
  std::unique_lock lock(mutex_);
  if (!closed_) return;
  ++waiting_;
  // Wakes wait_for_waiting, which may be waiting for this very thread.
  changed_.notify_all();
  changed_.wait(lock, [&] { return !closed_; });
  --waiting_;
  changed_.notify_all();
}

int Gate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void Gate::wait_for_waiting(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_ >= count; });
}

}  // namespace marlovent::platform::sim
