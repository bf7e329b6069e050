#pragma once

#include <atomic>
#include <exception>
#include "core/expected.h"
#include <mutex>
#include <utility>

namespace marlovent::core {

// Tag returned when a lock cannot be taken because an earlier holder unwound
// with an exception while holding it. Owners map it to their own `Lock` error.
struct LockPoisoned {};

// A mutex that owns the value it guards and becomes poisoned for good when a
// guard is destroyed by an escaping exception: the guarded value may then be
// half-changed, so nobody may use it again.
template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_ = true;
      }
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // Lets code that detects an unrecoverable half-done state poison the
    // mutex explicitly, as an unwinding exception would.
    void poison() { owner_->poisoned_ = true; }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  template <class... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  core::Expected<Guard, LockPoisoned> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(LockPoisoned{});
    return Guard(this, std::move(lock));
  }

  // Read without taking the mutex, so a reader of something beside the
  // guarded value can ask while a holder works.
  bool poisoned() const { return poisoned_.load(); }

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;  // written only while mutex_ is held
  T value_;
};

}  // namespace marlovent::core
