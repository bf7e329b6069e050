#pragma once

#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace marlovent::core {

// Monotonic instants in nanoseconds since an arbitrary origin.
struct Mono {
  std::int64_t ns = 0;
  friend auto operator<=>(const Mono&, const Mono&) = default;
};

inline double elapsed_ms(Mono from, Mono to) { return static_cast<double>(to.ns - from.ns) / 1'000'000.0; }

// The one source of time for the whole program: wall time for stored
// timestamps, monotonic time for durations, and sleeps. Tests use the virtual
// clock so that waits of the capture and paste code cost nothing.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z; negative before 1970.
  virtual std::int64_t unix_ms() = 0;
  virtual Mono mono() = 0;
  virtual void sleep_ms(std::int64_t ms) = 0;

  // Waits until `ready` holds or the monotonic time reaches `deadline`, and
  // answers whether it held. `ready` is handed how long it may block in real
  // time (0: look only) and blocks on its own condition at most that long.
  // Time that moves only when a test says so is looked at again every
  // `poll_ms`; a clock that moves by itself lets the wait last until the
  // deadline, so an idle waiter sleeps.
  virtual bool wait_until(Mono deadline, std::int64_t poll_ms,
                          const std::function<bool(std::int64_t real_wait_ms)>& ready);
};

class RealClock final : public Clock {
 public:
  std::int64_t unix_ms() override;
  Mono mono() override;
  void sleep_ms(std::int64_t ms) override;
  bool wait_until(Mono deadline, std::int64_t poll_ms,
                  const std::function<bool(std::int64_t real_wait_ms)>& ready) override;
};

// Time moves only when a test says so. A sleeping thread wakes once the
// monotonic time has reached its deadline.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t start_unix_ms = 1'767'225'600'000);  // 2026-01-01

  std::int64_t unix_ms() override;
  Mono mono() override;
  void sleep_ms(std::int64_t ms) override;

  void advance_ms(std::int64_t ms);
  void set_unix_ms(std::int64_t unix_ms);
  // Number of threads currently blocked in sleep_ms.
  int sleepers() const;
  // Blocks until at least `count` threads sleep; lets tests step a worker.
  void wait_for_sleepers(int count) const;
  // A sleeper moves time forward itself instead of waiting for a test: for
  // one-shot tools that run the sim without anybody to drive the clock.
  void set_auto_advance(bool on);
  // Time never falls behind the real time that has passed since this call:
  // for a simulated desktop a person uses, where rates and pauses (a source
  // copying too fast, a quiet time after a hide) must be counted in the
  // person's seconds, which sleepers alone would not move.
  void keep_up_with_real_time();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::int64_t unix_ms_;
  std::int64_t mono_ns_ = 0;
  int sleepers_ = 0;
  bool auto_advance_ = false;
  // Set by keep_up_with_real_time: the real and the virtual time then.
  std::optional<std::chrono::steady_clock::time_point> real_start_;
  std::int64_t mono_at_real_start_ = 0;
  void catch_up_locked();
};

}  // namespace marlovent::core
