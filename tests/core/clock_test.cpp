#include "core/clock.h"

#include <thread>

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

TEST(VirtualClock, WallTimeCanBeSetBefore1970WithoutMovingMonotonicTime) {
  VirtualClock clock;
  const Mono before = clock.mono();
  clock.set_unix_ms(-5000);
  EXPECT_EQ(clock.unix_ms(), -5000);
  EXPECT_EQ(clock.mono(), before);
}

}  // namespace
}  // namespace marlovent::core
