/*
 * Reads time from the system for the real clock and from two mutex-guarded counters for the
 * virtual one. The shared wait loop alternates between checking the deadline and letting `ready`
 * block for a bounded time. Virtual sleepers block on a condition variable until the monotonic
 * counter reaches their deadline, and the same variable tells wait_for_sleepers that the number of
 * sleepers has changed.
 */
#include "core/clock.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace marlovent::core {

bool Clock::wait_until(Mono deadline, std::int64_t poll_ms,
                       const std::function<bool(std::int64_t real_wait_ms)>& ready) {
  // Looking before the deadline check lets a condition that already holds win even when the
  // deadline has passed.
  if (ready(0)) return true;
  while (true) {
    const Mono now = mono();
    if (now >= deadline) return false;
    // Rounds up, so 1,500,000 ns left gives 2 ms; rounding down would turn the last fraction into
    // 0, which means "look only".
    const std::int64_t remaining_ms = (deadline.ns - now.ns + 999'999) / 1'000'000;
    // Raising `poll_ms` to at least 1 keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    if (ready(std::clamp<std::int64_t>(remaining_ms, 1, std::max<std::int64_t>(poll_ms, 1)))) return true;
  }
}

bool RealClock::wait_until(Mono deadline, std::int64_t, const std::function<bool(std::int64_t real_wait_ms)>& ready) {
  return Clock::wait_until(deadline, std::numeric_limits<std::int64_t>::max(), ready);
}

std::int64_t RealClock::unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Mono RealClock::mono() {
  using namespace std::chrono;
  return Mono{duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()};
}

void RealClock::sleep_ms(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

VirtualClock::VirtualClock(std::int64_t start_unix_ms) : unix_ms_(start_unix_ms) {}

std::int64_t VirtualClock::unix_ms() {
  std::lock_guard lock(mutex_);
  catch_up_locked();
  return unix_ms_;
}

Mono VirtualClock::mono() {
  std::lock_guard lock(mutex_);
  catch_up_locked();
  return Mono{mono_ns_};
}

void VirtualClock::catch_up_locked() {
  if (!real_start_) return;
  const std::int64_t real_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *real_start_).count();
  // Started at 5 ms with 8 ms of real time since, a clock standing at 10 ms is 3 ms behind. One
  // already moved ahead to 20 ms stays put.
  const std::int64_t behind_ns = mono_at_real_start_ + real_ns - mono_ns_;
  if (behind_ns <= 0) return;
  mono_ns_ += behind_ns;
  unix_ms_ += behind_ns / 1'000'000;
}

void VirtualClock::keep_up_with_real_time() {
  std::lock_guard lock(mutex_);
  real_start_ = std::chrono::steady_clock::now();
  mono_at_real_start_ = mono_ns_;
}

void VirtualClock::sleep_ms(std::int64_t ms) {
  std::unique_lock lock(mutex_);
  if (ms <= 0) return;
  catch_up_locked();
  const std::int64_t deadline = mono_ns_ + ms * 1'000'000;
  if (auto_advance_) {
    mono_ns_ = deadline;
    unix_ms_ += ms;
    changed_.notify_all();
    return;
  }
  ++sleepers_;
  // Wakes wait_for_sleepers, which waits on this same variable.
  changed_.notify_all();
  changed_.wait(lock, [&] { return mono_ns_ >= deadline; });
  --sleepers_;
  changed_.notify_all();
}

void VirtualClock::advance_ms(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  mono_ns_ += ms * 1'000'000;
  unix_ms_ += ms;
  changed_.notify_all();
}

void VirtualClock::set_unix_ms(std::int64_t unix_ms) {
  std::lock_guard lock(mutex_);
  // Sleep deadlines are monotonic, so changing the wall time wakes nobody.
  unix_ms_ = unix_ms;
}

void VirtualClock::set_auto_advance(bool on) {
  std::lock_guard lock(mutex_);
  auto_advance_ = on;
}

int VirtualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

void VirtualClock::wait_for_sleepers(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sleepers_ >= count; });
}

}  // namespace marlovent::core
