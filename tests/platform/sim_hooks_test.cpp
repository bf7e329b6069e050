/*
 * Tests how simulated keyboard and mouse hooks receive input and decide what reaches a window. Fed
 * events queue up for the installed hooks, and each call to step() hands one event to a callback.
 * A key reaches the active window's text once the hooks have let it pass, while mouse callbacks
 * just observe. Most tests step the hook by hand on the test thread; the last one runs the wait,
 * step and wake loop on a thread of its own.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace marlovent::platform::sim {
namespace {

// Builds a key press without its release; one such event is enough to type the character.
KeyEvent typed(char c) { return KeyEvent{vk_for_char(c), true, false, false, {}, char32_t(c)}; }

class SimHooksTest : public testing::Test {
 protected:
  // The window is activated so that keys which pass have somewhere to go and show up in its text.
  SimHooksTest() {
    field = sim.windows().add_window({.pid = 20, .class_name = "Edit"});
    sim.windows().activate(field);
  }

  std::unique_ptr<KeyboardHook> keyboard() {
    auto hook = sim.hooks().install_keyboard();
    EXPECT_TRUE(hook.has_value());
    // Moves the hook out of the result wrapper. The caller then owns it, and destroying it
    // uninstalls the hook.
    return std::move(*hook);
  }

  SimDesktop sim;
  Wnd field;
};

TEST_F(SimHooksTest, FedKeysReachTheFieldOnlyWhenNoHookSwallowsThem) {
  auto hook = keyboard();
  sim.hooks().feed_key(typed('a'));
  sim.hooks().feed_key(typed('b'));
  sim.hooks().feed_key(typed('c'));
  EXPECT_EQ(sim.windows().text(field), "") << "nothing passes before the hook has answered";

  const auto swallow_b = [](const KeyEvent& e) { return e.ch == U'b'; };
  // step() returns true while it had an event to hand over, so the empty loop drains the queue.
  while (hook->step(swallow_b)) {
  }
  EXPECT_EQ(sim.windows().text(field), "ac");
  const auto outcomes = sim.hooks().key_outcomes();
  // One outcome is kept per answered key, swallowed or not, in the order fed.
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_FALSE(outcomes[0].swallowed);
  EXPECT_TRUE(outcomes[1].swallowed);
  EXPECT_EQ(outcomes[1].event, typed('b'));
}

TEST_F(SimHooksTest, WithoutKeyboardHooksKeysPassAtOnce) {
  sim.hooks().feed_key(typed('q'));
  EXPECT_EQ(sim.windows().text(field), "q");
}

// Each hook gets its own view of the queue. The key x appears after both have passed it; y is
// swallowed by the first, still shown to the second, and is not typed even though the second lets
// it pass.
TEST_F(SimHooksTest, EveryHookMustPassAKeyAndOneSwallowIsEnough) {
  auto first = keyboard();
  auto second = keyboard();
  sim.hooks().feed_key(typed('x'));
  sim.hooks().feed_key(typed('y'));

  ASSERT_TRUE(first->step([](const KeyEvent&) { return false; }));
  EXPECT_EQ(sim.windows().text(field), "") << "the second hook has not seen x yet";
  ASSERT_TRUE(second->step([](const KeyEvent&) { return false; }));
  EXPECT_EQ(sim.windows().text(field), "x");

  ASSERT_TRUE(first->step([](const KeyEvent&) { return true; }));
  ASSERT_TRUE(second->step([](const KeyEvent&) { return false; }));
  EXPECT_EQ(sim.windows().text(field), "x");
}

TEST_F(SimHooksTest, KeysQueuedForAHookThatGoesAwayPass) {
  auto hook = keyboard();
  sim.hooks().feed_key(typed('z'));
  // Uninstalling with a key still queued releases that key to the window instead of dropping it.
  hook.reset();
  EXPECT_EQ(sim.windows().text(field), "z");
  EXPECT_EQ(sim.hooks().installed(HookKind::Keyboard), 0u);
  EXPECT_TRUE(sim.hooks().key_outcomes().empty()) << "no hook answered";
}

TEST_F(SimHooksTest, RefusedInstallFailsOnlyThatKind) {
  sim.hooks().refuse_install(HookKind::Mouse);
  EXPECT_EQ(sim.hooks().install_mouse().error(), HookError::InstallFailed);
  EXPECT_TRUE(sim.hooks().install_keyboard().has_value());
  sim.hooks().refuse_install(HookKind::Mouse, false);
  EXPECT_TRUE(sim.hooks().install_mouse().has_value());
}

TEST_F(SimHooksTest, SwallowRuleChangesAreCounted) {
  auto hook = keyboard();
  hook->swallow_rules_changed();
  hook->swallow_rules_changed();
  EXPECT_EQ(sim.hooks().swallow_rules_changes(), 2u);
}

TEST_F(SimHooksTest, WakeBeforeWaitIsNotLostAndStepNeverBlocks) {
  auto hook = sim.hooks().install_mouse();
  ASSERT_TRUE(hook.has_value());
  // With nothing queued, step() returns false at once. The wake that follows is remembered, so the
  // wait after it does not block although the wake came first.
  EXPECT_FALSE((*hook)->step([](const MouseEvent&) {}));
  (*hook)->wake();
  (*hook)->wait();  // returns at once
  sim.hooks().feed_mouse({MouseMsg::LeftDown, {5, 6}, false});
  (*hook)->wait();  // an event is pending
  MouseEvent got;
  EXPECT_TRUE((*hook)->step([&](const MouseEvent& e) { got = e; }));
  EXPECT_EQ(got, (MouseEvent{MouseMsg::LeftDown, {5, 6}, false}));
}

TEST_F(SimHooksTest, AHookThreadRunsTheStepLoopUntilWoken) {
  auto installed = sim.hooks().install_mouse();
  ASSERT_TRUE(installed.has_value());
  // The reference stays valid for the thread because installed lives in the test body and the
  // thread is joined before that ends.
  MouseHook& hook = **installed;
  std::mutex m;
  std::condition_variable cv;
  std::vector<MouseEvent> seen;
  bool stop = false;

  std::thread loop([&] {
    for (;;) {
      hook.wait();
      // All pending events are drained before stop is looked at, so a wake-up meant for events
      // does not leave some behind.
      while (hook.step([&](const MouseEvent& e) {
        std::lock_guard lock(m);
        seen.push_back(e);
        cv.notify_all();
      })) {
      }
      // Taken after the drain: the callback locks the same mutex, and holding it across step()
      // would deadlock.
      std::lock_guard lock(m);
      if (stop) return;
    }
  });
  for (int i = 0; i < 3; ++i) sim.hooks().feed_mouse({MouseMsg::Move, {i, i}, false});
  {
    std::unique_lock lock(m);
    // Stopping waits for all three events, so the loop cannot end before it has seen them.
    cv.wait(lock, [&] { return seen.size() == 3; });
    stop = true;
  }
  // Called after stop is set under the mutex. The woken thread therefore sees the flag, and a wake
  // that arrives before wait() still counts.
  hook.wake();
  loop.join();
  // Safe to read without the mutex, since the thread has been joined.
  EXPECT_EQ(seen.back().pt, (Point{2, 2}));
}

}  // namespace
}  // namespace marlovent::platform::sim
