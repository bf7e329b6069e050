/*
 * Drives the simulated desktop's window model through its public calls and checks the state it
 * reports afterwards. Windows form a tree: calls that take a child act on its top-level window,
 * which alone appears in the stacking order and becomes the foreground. Foreground, stacking
 * order, focus and the minimised state are separate pieces of state, and the tests pin down which
 * call changes which. Delayed switches run on the desktop's virtual clock, so nothing here sleeps,
 * and changes also reach hooks installed beforehand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim_desktop.h"

namespace marlovent::platform::sim {
namespace {

class SimWindowsTest : public testing::Test {
 protected:
  SimDesktop sim;
  // A reference into sim, so sim has to stay declared above it: members are initialised in
  // declaration order.
  SimWindows& w = sim.windows();
};

TEST_F(SimWindowsTest, RefusedForegroundLeavesTheCurrentWindowInFront) {
  const Wnd a = w.add_window({.pid = 1, .class_name = "A"});
  const Wnd b = w.add_window({.pid = 2, .class_name = "B"});
  w.activate(a);
  w.refuse_foreground(true);

  EXPECT_FALSE(w.set_foreground(b));
  EXPECT_EQ(w.foreground(), a);
  // With the foreground refused, b still rises to the front of the stacking order while a keeps
  // the foreground, so the two can disagree.
  w.restore_raise_switch(b);
  EXPECT_EQ(w.foreground(), a) << "restore, raise and switch never activate on their own";
  EXPECT_EQ(w.z_order().front(), b);

  w.refuse_foreground(false);
  EXPECT_TRUE(w.set_foreground(b));
  EXPECT_EQ(w.foreground(), b);
  // The refused call counts as well as the granted one, which makes two.
  EXPECT_EQ(w.set_foreground_calls(), 2u);
}

TEST_F(SimWindowsTest, GrantedSwitchLandsOnlyAfterTheDelayInVirtualTime) {
  const Wnd a = w.add_window({.pid = 1});
  const Wnd b = w.add_window({.pid = 2});
  w.activate(a);
  w.set_foreground_delay_ms(60);

  // True means the switch was granted, not that it has happened: at 59 ms a is still in front, and
  // at 59 + 1 = 60 ms b takes over.
  EXPECT_TRUE(w.set_foreground(b));
  EXPECT_EQ(w.foreground(), a);
  sim.clock().advance_ms(59);
  EXPECT_EQ(w.foreground(), a);
  sim.clock().advance_ms(1);
  EXPECT_EQ(w.foreground(), b);
}

TEST_F(SimWindowsTest, ActivatingAControlBringsItsTopLevelWindowToFront) {
  const Wnd a = w.add_window({.pid = 1});
  const Wnd b = w.add_window({.pid = 2});
  const Wnd field = w.add_window({.pid = 1, .class_name = "Edit", .parent = a});
  // A new window goes in front of the earlier ones, and the child field is not listed because only
  // top-level windows are stacked.
  EXPECT_EQ(w.z_order(), (std::vector<Wnd>{b, a}));

  ASSERT_TRUE(w.set_foreground(field));
  EXPECT_EQ(w.foreground(), a);
  EXPECT_EQ(w.root(field), a);
  EXPECT_EQ(w.z_order(), (std::vector<Wnd>{a, b}));
}

TEST_F(SimWindowsTest, TopmostWindowsStayAboveOthersWhenTheseRise) {
  const Wnd pinned = w.add_window({.pid = 1, .topmost = true});
  const Wnd plain = w.add_window({.pid = 2});
  EXPECT_EQ(w.z_order(), (std::vector<Wnd>{pinned, plain}));
  w.activate(plain);
  // Activating plain lifts it only to the top of the windows that are not topmost, so the order
  // stays as it was.
  EXPECT_EQ(w.z_order(), (std::vector<Wnd>{pinned, plain}));
  EXPECT_TRUE(w.topmost(pinned));
  EXPECT_FALSE(w.topmost(plain));
}

TEST_F(SimWindowsTest, RestoreUnminimisesTheTopLevelWindow) {
  const Wnd a = w.add_window({.pid = 1, .iconic = true});
  const Wnd child = w.add_window({.pid = 1, .parent = a});
  w.restore_raise_switch(child);
  EXPECT_FALSE(w.iconic(a));
  EXPECT_EQ(w.restore_raise_switch_calls(), 1u);
}

TEST_F(SimWindowsTest, FocusedControlAndDescendantsFollowTheTree) {
  const Wnd explorer = w.add_window({.pid = 9, .class_name = "CabinetWClass"});
  const Wnd view = w.add_window({.pid = 9, .class_name = "DirectUIHWND", .parent = explorer});
  const Wnd rename = w.add_window({.pid = 9, .class_name = "Edit", .rect = {0, 0, 120, 22}, .parent = view});
  const Wnd bar = w.add_window({.pid = 9, .class_name = "ReBarWindow32", .parent = explorer});
  const Wnd other = w.add_window({.pid = 5});
  const Wnd other_child = w.add_window({.pid = 5, .parent = other});

  // The grandchild rename is included, while explorer itself is left out.
  EXPECT_EQ(w.descendants(explorer), (std::vector<Wnd>{view, rename, bar}));
  EXPECT_EQ(w.focused_control(explorer), std::nullopt);
  EXPECT_FALSE(w.focus_control(explorer, other_child)) << "a control of another window";
  ASSERT_TRUE(w.focus_control(explorer, rename));
  EXPECT_EQ(w.focused_control(explorer), rename);
  EXPECT_EQ(w.focused_control(view), rename) << "asked through any window of the tree";
  EXPECT_EQ(w.class_name(rename), "Edit");
  EXPECT_EQ(w.rect(rename), (Rect{0, 0, 120, 22}));
}

TEST_F(SimWindowsTest, ClosedWindowsAnswerNothingAndLoseFocusAndForeground) {
  const Wnd a = w.add_window({.pid = 3, .class_name = "App", .title = "t"});
  const Wnd child = w.add_window({.pid = 3, .parent = a});
  const Wnd grandchild = w.add_window({.pid = 3, .parent = child});
  w.focus_control(a, grandchild);
  w.activate(a);

  // Closing child takes grandchild with it, and the focus that grandchild held is cleared rather
  // than passed on to a.
  w.close_window(child);
  EXPECT_FALSE(w.exists(grandchild));
  EXPECT_EQ(w.focused_control(a), std::nullopt);
  EXPECT_EQ(w.descendants(a), std::vector<Wnd>{});

  w.close_window(a);
  EXPECT_EQ(w.foreground(), kNoWnd);
  EXPECT_FALSE(w.exists(a));
  EXPECT_FALSE(w.visible(a));
  // A closed handle can still be asked about: optional answers are empty, the process id is 0 and
  // the root is kNoWnd.
  EXPECT_EQ(w.class_name(a), std::nullopt);
  EXPECT_EQ(w.title(a), std::nullopt);
  EXPECT_EQ(w.rect(a), std::nullopt);
  EXPECT_EQ(w.pid_of(a), 0u);
  EXPECT_EQ(w.root(a), kNoWnd);
  EXPECT_FALSE(w.set_foreground(a));
}

TEST_F(SimWindowsTest, MonitorAtPointUsesHalfOpenAreas) {
  const Monitor left{"left", {-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}, 1.0, false};
  const Monitor main{"main", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.5, true};
  w.set_monitors({left, main});

  // The right and bottom edges lie outside an area. So x = -1 is the last column of left, x = 0
  // already belongs to main, and x = 2560 or y = 1080 on left falls on no monitor.
  EXPECT_EQ(w.monitor_at({-1, 500}), left);
  EXPECT_EQ(w.monitor_at({0, 500}), main);
  EXPECT_EQ(w.monitor_at({2560, 0}), std::nullopt);
  EXPECT_EQ(w.monitor_at({-1920, 1080}), std::nullopt);
  EXPECT_EQ(w.primary(), main);

  EXPECT_EQ(w.cursor(), std::nullopt) << "an unreadable cursor until one is set";
  w.set_cursor(PointF{10.5, -3.25});
  EXPECT_EQ(w.cursor(), (PointF{10.5, -3.25}));
}

TEST_F(SimWindowsTest, ForegroundAndFocusChangesReachWinEventHooks) {
  // Installed before the windows change, so that both changes below are there to be read.
  auto hook = sim.hooks().install_win_events();
  ASSERT_TRUE(hook.has_value());
  const Wnd a = w.add_window({.pid = 11});
  const Wnd field = w.add_window({.pid = 11, .parent = a});
  w.activate(a);
  w.activate(a);  // no change, no event
  w.focus_control(a, field);

  std::vector<WinEvent> seen;
  // The loop relies on step returning false once there is nothing more to hand over.
  while ((*hook)->step([&](const WinEvent& e) { seen.push_back(e); })) {
  }
  // The foreground event carries the top-level window and the focus event the control itself, in
  // the order they happened.
  EXPECT_EQ(seen, (std::vector<WinEvent>{{WinEvent::Kind::Foreground, a, 11}, {WinEvent::Kind::Focus, field, 11}}));
}

}  // namespace
}  // namespace marlovent::platform::sim
