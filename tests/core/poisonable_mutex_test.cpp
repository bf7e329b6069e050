/*
 * Checks when a lock counts as poisoned: only when its holder is unwound by an exception that
 * began while it held the lock.
 */
#include "core/poisonable_mutex.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

TEST(PoisonableMutex, UnwindingHolderPoisonsEveryLaterLock) {
  PoisonableMutex<int> guarded(1);
  {
    auto guard = guarded.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(guarded.poisoned());
  try {
    auto guard = guarded.lock();
    **guard = 3;
    throw std::runtime_error("aborted mid-change");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(guarded.poisoned());
  // Asked twice because a refused lock must not clear the poison.
  EXPECT_FALSE(guarded.lock().has_value());
  EXPECT_FALSE(guarded.lock().has_value());
}

TEST(PoisonableMutex, LockTakenDuringAnotherUnwindIsNotBlamed) {
  PoisonableMutex<int> guarded(0);
  struct LocksInDestructor {
    PoisonableMutex<int>& m;
    // Runs while an exception is already in flight, so a guard that only asked whether one is
    // active would poison the mutex wrongly.
    ~LocksInDestructor() {
      auto guard = m.lock();
      if (guard) **guard = 1;
    }
  };
  try {
    LocksInDestructor probe{guarded};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.poisoned());
}

}  // namespace
}  // namespace marlovent::core
