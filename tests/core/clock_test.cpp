#include "core/clock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

TEST(VirtualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
  VirtualClock clock(1000);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleep_ms(850);
    woke = true;
  });
  clock.wait_for_sleepers(1);
  clock.advance_ms(849);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(clock.sleepers(), 1);
  clock.advance_ms(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(clock.unix_ms(), 1850);
  EXPECT_EQ(clock.mono().ns, 850'000'000);
}

TEST(VirtualClock, AutoAdvanceLetsASleeperMoveTimeItself) {
  VirtualClock clock(0);
  clock.set_auto_advance(true);
  clock.sleep_ms(20);
  clock.sleep_ms(180);
  EXPECT_EQ(clock.unix_ms(), 200);
  EXPECT_EQ(clock.sleepers(), 0);
}

// The simulated desktop a person drives from the page: what counts a rate
// (a program copying too fast) must see the person's seconds go by even
// while nothing sleeps, and a sleeper still moves time ahead of them.
TEST(VirtualClock, KeptUpWithRealTimeItNeverFallsBehindAndSleepersStillMoveIt) {
  VirtualClock clock(1000);
  clock.set_auto_advance(true);
  clock.keep_up_with_real_time();
  const Mono start = clock.mono();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const Mono later = clock.mono();
  EXPECT_GE(later.ns - start.ns, 30'000'000);
  EXPECT_GE(clock.unix_ms(), 1030);
  clock.sleep_ms(60'000);
  EXPECT_GE(clock.mono().ns - later.ns, 60'000'000'000) << "a sleeper moves time past the real time";
  EXPECT_GE(clock.unix_ms(), 61'030);
}

TEST(VirtualClock, WallTimeCanBeSetBefore1970WithoutMovingMonotonicTime) {
  VirtualClock clock;
  const Mono before = clock.mono();
  clock.set_unix_ms(-5000);
  EXPECT_EQ(clock.unix_ms(), -5000);
  EXPECT_EQ(clock.mono(), before);
}

TEST(Clock, AWaitBlocksUntilTheDeadlineOnRealTimeAndInPollStepsOnVirtualTime) {
  // What each clock lets the waiter block for, one look at a time, while
  // the condition never holds and nobody else moves time.
  RealClock real;
  std::vector<std::int64_t> real_waits;
  const Mono real_deadline{real.mono().ns + 30'000'000};
  EXPECT_FALSE(real.wait_until(real_deadline, 5, [&](std::int64_t ms) {
    real_waits.push_back(ms);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }));
  ASSERT_GE(real_waits.size(), 2u);
  EXPECT_EQ(real_waits[0], 0);
  EXPECT_GT(real_waits[1], 5);  // the whole remaining time, not a poll step

  VirtualClock virtual_clock(0);
  std::vector<std::int64_t> virtual_waits;
  EXPECT_FALSE(virtual_clock.wait_until(Mono{120'000'000}, 50, [&](std::int64_t ms) {
    virtual_waits.push_back(ms);
    virtual_clock.advance_ms(ms);
    return false;
  }));
  EXPECT_EQ(virtual_waits, (std::vector<std::int64_t>{0, 50, 50, 20}));
}

TEST(Clock, AWaitEndsAsSoonAsTheConditionHolds) {
  VirtualClock clock(0);
  int looks = 0;
  EXPECT_TRUE(clock.wait_until(Mono{1'000'000'000}, 50, [&](std::int64_t) { return ++looks == 3; }));
  EXPECT_EQ(looks, 3);
}

}  // namespace
}  // namespace marlovent::core
