// The surface mouse hook, the search key hook and the outside-click watcher,
// stepped by hand on the sim desktop.
#include "summon/outside_click.h"
#include "summon/search_key_hook.h"
#include "summon/surface_hook.h"
#include "summon/window_states.h"
#include "summon_fixture.h"

namespace marlovent::summon {
namespace {

using platform::MouseEvent;
using platform::MouseMsg;

// Mouse and key input is fed by hand to two hooks and a watcher that act on the state of one
// shell. The hooks work in two stages: on_mouse or on_key judges the event at once and may queue a
// request, and handle() later checks the state again before anything is sent to the page. The
// tests change the mode between those stages to show that a stale request is dropped. The watcher
// has no queue in these tests: it either samples the buttons through poll(), which returns the
// pause until the next sample, or is given single presses through on_mouse().
constexpr platform::Rect kMain{100, 100, 540, 700};  // 440 × 600

class SurfaceHookTest : public testing::SummonFixture {
 protected:
  SurfaceHookTest() {
    place_main(kMain);
    // The window has to float for the hook to report anything, and showing it must leave it at
    // kMain, against which the tests' points are measured. A constructor cannot use ASSERT_TRUE,
    // because that macro returns from the function.
    EXPECT_TRUE(show_shortcut_no_activate(*shell, {}));
    listen("shortcut-surface-card-click");
  }

  // Feeds the events and lets the event thread handle what the hook found.
  void mouse(std::initializer_list<MouseEvent> events) {
    // The whole sequence goes in before the queue is drained, so handle() sees the state left by
    // the last event.
    for (const MouseEvent& e : events) hook.on_mouse(e);
    while (auto click = hook.clicks().try_receive()) hook.handle(*click);
  }
  std::vector<core::Json> card_clicks() {
    std::vector<core::Json> out;
    for (auto& [event, payload] : pushed()) {
      if (event == "shortcut-surface-card-click") out.push_back(payload);
    }
    return out;
  }

  // Members are built before the constructor body runs, so the hook exists before the window is
  // shown and has to follow the shell's state as it changes.
  SurfaceHook hook{*shell};
};

TEST(SurfaceGeometry, HeaderCardAreaAndMargins) {
  struct Case {
    platform::Point p;
    bool header, card;
  };
  // Left and top edges belong to the window, right and bottom edges do not. The header ends at x =
  // 540 - 118 = 422 and the cards at x = 540 - 42 = 498, both exclusive; the header's 42 rows run
  // from y = 100 to 141.
  const std::vector<Case> cases{
      {{100, 100}, true, false},   // top left corner
      {{100, 141}, true, false},   // last header row
      {{100, 142}, false, true},   // first card row
      {{421, 120}, true, false},   // 118 from the right edge of the header: still drag area
      {{422, 120}, false, false},  // the header's right 118 pixels
      {{497, 300}, false, true},
      {{498, 300}, false, false},  // the 42-pixel right margin
      {{99, 300}, false, false},
      {{200, 699}, false, true},
      {{200, 700}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_header_drag_area(kMain, c.p), c.header) << c.p.x << "," << c.p.y;
    EXPECT_EQ(in_card_area(kMain, c.p), c.card) << c.p.x << "," << c.p.y;
  }
}

TEST_F(SurfaceHookTest, APressAndReleaseWithinTheSlopIsACardClick) {
  // The slop is 10 pixels on each axis, not a straight-line distance: 10 across and 5 down is
  // about 11.2 pixels away and still a click. The point reported is that of the release, not of
  // the press.
  mouse({{MouseMsg::LeftDown, {200, 300}}, {MouseMsg::Move, {210, 300}}, {MouseMsg::LeftUp, {210, 305}}});
  auto clicks = card_clicks();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(core::dump_json(clicks[0]), R"({"screen_x":210,"screen_y":305})");

  // 11 pixels cancel it, even when the pointer comes back before the release.
  mouse({{MouseMsg::LeftDown, {200, 300}}, {MouseMsg::Move, {200, 311}}, {MouseMsg::Move, {200, 300}},
         {MouseMsg::LeftUp, {200, 300}}});
  EXPECT_TRUE(card_clicks().empty());
  // The release alone is judged too.
  mouse({{MouseMsg::LeftDown, {200, 300}}, {MouseMsg::LeftUp, {189, 300}}});
  EXPECT_TRUE(card_clicks().empty());
  // Header strip and right margin never make clicks.
  mouse({{MouseMsg::LeftDown, {150, 120}}, {MouseMsg::LeftUp, {150, 120}}});
  // x = 520 lies in the margin between 498 and 540, beside the cards but still on the window, so
  // the press neither clicks nor hides.
  mouse({{MouseMsg::LeftDown, {520, 300}}, {MouseMsg::LeftUp, {520, 300}}});
  EXPECT_TRUE(card_clicks().empty());
  EXPECT_TRUE(record().visible);
}

TEST_F(SurfaceHookTest, OutsidePressesHideUnlessOnAVisiblePopup) {
  open_popup("marlovent-image-preview", {600, 100, 900, 400}, true);
  open_popup("marlovent-text-preview", {1000, 100, 1300, 400}, false);
  // The point lies outside the main window but inside the visible preview, whose rectangle spans x
  // 600 to 900.
  mouse({{MouseMsg::LeftDown, {700, 200}}});
  EXPECT_TRUE(record().visible);
  // A right press is never the hook's; the watcher sees it.
  mouse({{MouseMsg::RightDown, {50, 50}}});
  EXPECT_TRUE(record().visible);
  // The hidden popup's former place counts as outside.
  mouse({{MouseMsg::LeftDown, {1100, 200}}});
  EXPECT_FALSE(record().visible);
  EXPECT_EQ(mode(), WindowMode::hidden);
}

TEST_F(SurfaceHookTest, OutsideTheFloatingStateTheHookReportsAndKeepsNothing) {
  ASSERT_TRUE(activate_interactive(*shell));
  // The last press is far outside the window and would hide it in the floating state; here the
  // window must stay.
  mouse({{MouseMsg::LeftDown, {200, 300}}, {MouseMsg::LeftUp, {200, 300}}, {MouseMsg::LeftDown, {1500, 900}}});
  EXPECT_TRUE(card_clicks().empty());
  EXPECT_TRUE(record().visible);
  // A press seen in another mode must not be remembered, or a release after the return to floating
  // could complete it as a click.
  EXPECT_FALSE(shell->state().card_click.pending.load());

  // A click posted just before the mode changed is dropped by the event thread.
  ASSERT_TRUE(restore_no_activate(*shell));
  // The events go straight to the hook because mouse() would drain the queue at once, and the
  // click has to be still waiting when the mode changes.
  hook.on_mouse({MouseMsg::LeftDown, {200, 300}});
  hook.on_mouse({MouseMsg::LeftUp, {200, 300}});
  set_window_mode(*shell, WindowMode::dragging);
  while (auto click = hook.clicks().try_receive()) hook.handle(*click);
  EXPECT_TRUE(card_clicks().empty());
}

class SearchKeyHookTest : public testing::SummonFixture {
 protected:
  SearchKeyHookTest() {
    EXPECT_TRUE(show_shortcut_no_activate(*shell, {}));
    listen("shortcut-open-search");
  }
  static platform::KeyEvent key(platform::Vk vk, bool down, platform::Mods held) {
    // The last field is the character typed, and none is given for these keys.
    return platform::KeyEvent{vk, down, false, false, held, std::nullopt};
  }
  bool press_f(platform::Mods held) { return hook.on_key(key(platform::VK_F, true, held)); }
  // Counts queued requests and runs each through handle(), which empties the queue, so every call
  // covers only the presses since the one before.
  std::size_t searches() {
    std::size_t n = 0;
    while (auto request = hook.requests().try_receive()) {
      hook.handle(*request);
      ++n;
    }
    for (auto& [event, payload] : pushed()) EXPECT_EQ(event, "shortcut-open-search");
    return n;
  }

  SearchKeyHook hook{*shell};
  const platform::Mods ctrl{.ctrl = true};
};

TEST_F(SearchKeyHookTest, CtrlFIsTakenOncePerPressWhileTheWindowFloats) {
  // True means that the key is kept from the application in front.
  EXPECT_TRUE(press_f(ctrl));
  EXPECT_TRUE(press_f(ctrl));  // auto-repeat: swallowed, not reported again
  EXPECT_EQ(searches(), 1u);
  EXPECT_FALSE(hook.on_key(key(platform::VK_F, false, ctrl)));  // the key-up passes
  EXPECT_TRUE(press_f(ctrl));
  EXPECT_EQ(searches(), 1u);
  // F was not released after the last press, so releasing Ctrl must also end the repeat; otherwise
  // the next press would be swallowed without a request.
  EXPECT_FALSE(hook.on_key(key(platform::VK_LCONTROL, false, {})));
  EXPECT_TRUE(press_f(ctrl));
  EXPECT_EQ(searches(), 1u);
}

TEST_F(SearchKeyHookTest, ChordsOtherModesAndOpenDialogsPassTheKeyOn) {
  // Ctrl has to be the only modifier held.
  for (const platform::Mods held : {platform::Mods{.ctrl = true, .shift = true}, platform::Mods{.ctrl = true, .alt = true},
                                    platform::Mods{.ctrl = true, .win = true}, platform::Mods{}}) {
    EXPECT_FALSE(press_f(held));
  }
  EXPECT_FALSE(hook.on_key(key(platform::vk_for_char('G'), true, ctrl)));
  set_native_file_dialog_active(*shell, true);
  EXPECT_FALSE(press_f(ctrl));
  set_native_file_dialog_active(*shell, false);
  // The refused presses must not have marked F as held, or this one would pass for auto-repeat and
  // searches() would return 0.
  EXPECT_TRUE(press_f(ctrl));
  EXPECT_EQ(searches(), 1u);
  ASSERT_TRUE(activate_interactive(*shell));
  // F still counts as held from the press that was taken, yet it is passed on: outside the
  // floating state even a repeat is not swallowed.
  EXPECT_FALSE(press_f(ctrl));
  ASSERT_TRUE(hide_all_windows(*shell));
  EXPECT_FALSE(press_f(ctrl));
  EXPECT_EQ(searches(), 0u);
}

class QuickPasteKeysTest : public SearchKeyHookTest {
 protected:
  // The base constructor has already shown the launch shortcut's view, so this call switches a
  // floating window over to quick paste.
  QuickPasteKeysTest() {
    EXPECT_TRUE(show_quick_paste_no_activate(*shell, {}));
    listen("quick-paste-key");
  }
  static platform::KeyEvent typed(platform::Vk vk, platform::Mods held, std::optional<char32_t> ch) {
    return platform::KeyEvent{vk, true, false, false, held, ch};
  }
  // The keys the page was handed since the last call.
  std::vector<std::string> handed() {
    while (auto request = hook.requests().try_receive()) hook.handle(*request);
    std::vector<std::string> out;
    for (auto& [event, payload] : pushed()) {
      if (event == "quick-paste-key") out.push_back(payload.at("key").get<std::string>());
    }
    return out;
  }
  bool grabbed(platform::Chord chord) {
    // The list is fetched anew for each question because it changes with the view, the mode and
    // the dialog flag.
    const auto chords = hook.swallowed_chords();
    return std::ranges::find(chords, chord) != chords.end();
  }
};

TEST_F(QuickPasteKeysTest, TheViewsKeysAreTakenFromTheApplicationAndHandedToThePage) {
  const platform::Mods none{}, shift{.shift = true};
  struct Case {
    platform::KeyEvent event;
    std::optional<std::string> key;
  } cases[] = {
      {typed(platform::vk_for_char('2'), none, U'2'), "2"},
      {typed(platform::VK_RETURN, none, std::nullopt), "Enter"},
      {typed(platform::VK_DOWN, none, std::nullopt), "ArrowDown"},
      {typed(platform::VK_UP, none, std::nullopt), "ArrowUp"},
      {typed(platform::VK_ESCAPE, none, std::nullopt), "Escape"},
      {typed(platform::VK_BACK, none, std::nullopt), "Backspace"},
      {typed(platform::VK_SPACE, none, U' '), " "},
      // What the key types in the layout (a French keyboard's A key types q).
      {typed(platform::vk_for_char('A'), none, U'q'), "q"},
      {typed(platform::vk_for_char('B'), shift, U'B'), "B"},
      {typed(platform::vk_for_char('C'), none, std::nullopt), "c"},
      // Chords stay the application's.
      {typed(platform::vk_for_char('2'), platform::Mods{.ctrl = true}, std::nullopt), std::nullopt},
      {typed(platform::VK_RETURN, shift, std::nullopt), std::nullopt},
      {typed(platform::VK_TAB, none, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    const platform::Chord chord{c.event.vk, c.event.held};
    // The chord list and on_key() have to agree for each case: a chord listed but passed on, or
    // taken but not listed, would be handled differently by the two routes.
    EXPECT_EQ(grabbed(chord), c.key.has_value()) << c.event.vk.code;
    EXPECT_EQ(hook.on_key(c.event), c.key.has_value()) << c.event.vk.code;
    // Draining after each case keeps a key handed over here from being taken for the next one's.
    const auto keys = handed();
    EXPECT_EQ(keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()), c.key) << c.event.vk.code;
  }
  // Our own typing is never the user's.
  platform::KeyEvent ours = typed(platform::vk_for_char('2'), none, U'2');
  // Only this flag differs from the plain 2 that was taken in the first case.
  ours.injected = true;
  EXPECT_FALSE(hook.on_key(ours));
  EXPECT_TRUE(handed().empty());
}

TEST_F(QuickPasteKeysTest, TheKeysGoBackTheMomentTheViewDoes) {
  const platform::KeyEvent two = typed(platform::vk_for_char('2'), {}, U'2');
  const platform::Chord chord{two.vk, {}};
  ASSERT_TRUE(grabbed(chord));
  // A press taken just before the window hid reaches no page.
  EXPECT_TRUE(hook.on_key(two));
  // The press is already queued, so handle() has to look at the state again and drop it.
  ASSERT_TRUE(hide_all_windows(*shell));
  EXPECT_TRUE(handed().empty());
  EXPECT_FALSE(grabbed(chord));
  EXPECT_FALSE(hook.on_key(two));

  // The launch shortcut's history view floats too, but types nowhere.
  ASSERT_TRUE(show_quick_paste_no_activate(*shell, {}));
  ASSERT_TRUE(grabbed(chord));
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  EXPECT_FALSE(grabbed(chord));
  // Ctrl+F belongs to both floating views, so leaving quick paste removes the typing keys but not
  // this chord.
  EXPECT_TRUE(grabbed(platform::Chord{platform::VK_F, platform::Mods{.ctrl = true}}));

  // A field clicked into activates the window: the application in front
  // gets its keys back.
  ASSERT_TRUE(show_quick_paste_no_activate(*shell, {}));
  ASSERT_TRUE(activate_interactive(*shell));
  EXPECT_FALSE(grabbed(chord));
  ASSERT_TRUE(show_quick_paste_no_activate(*shell, {}));
  set_native_file_dialog_active(*shell, true);
  EXPECT_FALSE(grabbed(chord));
  EXPECT_FALSE(hook.on_key(two));
}

class OutsideClickTest : public testing::SummonFixture {
 protected:
  OutsideClickTest() {
    place_main(kMain);
    // The cursor starts outside the main window, where a sampled press would count as an outside
    // click.
    sim.windows().set_cursor(platform::PointF{1500, 900});
  }
  void button(platform::Vk vk, bool down) { sim.windows().set_key(vk, down); }
  // One sample, then the pause it asked for.
  std::int64_t step(OutsideClickWatcher& watcher) {
    // The clock advances by exactly the pause returned, so a test can tell the time from its
    // number of steps.
    const std::int64_t pause = watcher.poll();
    sim.clock().advance_ms(pause);
    return pause;
  }
};

TEST_F(OutsideClickTest, APressOutsideHidesOnceArmedInEveryShownMode) {
  OutsideClickWatcher watcher(*shell);
  EXPECT_EQ(step(watcher), OUTSIDE_CLICK_POLL_HIDDEN_MS);
  ASSERT_TRUE(show_main_window_interactive(*shell));
  EXPECT_EQ(step(watcher), OUTSIDE_CLICK_POLL_VISIBLE_MS);  // seen: armed 250 ms from now
  button(platform::VK_RBUTTON, true);
  step(watcher);  // 90 ms in: too early
  EXPECT_TRUE(record().visible);
  button(platform::VK_RBUTTON, false);
  // With samples 90 ms apart, these two fall at 180 and 270 ms, so the watcher is armed by the
  // time the middle button goes down and is sampled at 360 ms.
  step(watcher);
  step(watcher);
  button(platform::VK_MBUTTON, true);
  step(watcher);
  EXPECT_FALSE(record().visible);
  EXPECT_EQ(mode(), WindowMode::hidden);
}

TEST_F(OutsideClickTest, AButtonHeldWhileShowingAndPressesOnOurWindowsNeverCount) {
  OutsideClickWatcher watcher(*shell);
  button(platform::VK_LBUTTON, true);
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  // Six samples reach 450 ms, well past the 250 ms of arming, so only the missing change from up
  // to down keeps the window open.
  for (int i = 0; i < 6; ++i) step(watcher);
  EXPECT_TRUE(record().visible);
  button(platform::VK_LBUTTON, false);
  // The release has to be sampled, or the watcher would take the next press for the same long
  // hold. That press is then ignored because of where the cursor is, not because of the button.
  step(watcher);
  sim.windows().set_cursor(platform::PointF{200.4, 300.6});  // on the main window
  button(platform::VK_LBUTTON, true);
  step(watcher);
  EXPECT_TRUE(record().visible);
}

TEST_F(OutsideClickTest, ADialogAndItsGracePeriodKeepTheWindow) {
  OutsideClickWatcher watcher(*shell);
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  // The samples fall at 0, 90, 180 and 270 ms, so the watcher is armed and only the dialog can
  // hold back the press that follows.
  for (int i = 0; i < 4; ++i) step(watcher);
  set_native_file_dialog_active(*shell, true);
  // Opening a dialog sets no deadline; the grace period starts when it closes.
  EXPECT_EQ(shell->state().outside_click_suppress_until.load(), 0u);
  button(platform::VK_LBUTTON, true);
  step(watcher);
  button(platform::VK_LBUTTON, false);
  step(watcher);
  const auto closed_at = static_cast<std::uint64_t>(sim.clock().unix_ms());
  set_native_file_dialog_active(*shell, false);
  EXPECT_EQ(shell->state().outside_click_suppress_until.load(), closed_at + 3000);
  button(platform::VK_LBUTTON, true);
  step(watcher);
  EXPECT_TRUE(record().visible);
  // Still held when the grace ends: not a press.
  sim.clock().advance_ms(3000);
  step(watcher);
  EXPECT_TRUE(record().visible);
  button(platform::VK_LBUTTON, false);
  // This sample records the release after the grace has ended, which makes the next one a fresh
  // press that hides the window.
  step(watcher);
  button(platform::VK_LBUTTON, true);
  step(watcher);
  EXPECT_FALSE(record().visible);
}

// Where presses are handed over, each one decides by itself: no sampling,
// so nothing runs between presses.
TEST_F(OutsideClickTest, AHookedPressOutsideHidesOnceArmedAndOnlyThen) {
  using platform::MouseMsg;
  struct Case {
    const char* name;
    MouseMsg msg;
    platform::Point at;
    std::int64_t after_show_ms;
    bool dialog;
    bool hides;
  };
  // Arming includes its limit: 250 ms after the show hides, 249 does not.
  const Case cases[] = {
      {"a right press outside, armed", MouseMsg::RightDown, {1500, 900}, 250, false, true},
      {"a middle press outside, armed", MouseMsg::MiddleDown, {1500, 900}, 400, false, true},
      {"a left press outside, armed", MouseMsg::LeftDown, {1500, 900}, 300, false, true},
      {"too early after the show", MouseMsg::LeftDown, {1500, 900}, 249, false, false},
      {"on the main window", MouseMsg::LeftDown, {200, 300}, 300, false, false},
      {"a release is no press", MouseMsg::LeftUp, {1500, 900}, 300, false, false},
      {"a move is no press", MouseMsg::Move, {1500, 900}, 300, false, false},
      {"while a file dialog is open", MouseMsg::LeftDown, {1500, 900}, 300, true, false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // A new watcher for each case carries no arming over. It is built before the show and never
    // polled, so it must learn the time of the show without sampling.
    OutsideClickWatcher watcher(*shell);
    ASSERT_TRUE(show_main_window_interactive(*shell));
    set_native_file_dialog_active(*shell, item.dialog);
    // Passing false to the dialog call above also starts the 3000 ms grace, which would hold back
    // the press under test, so the deadline is cleared.
    if (!item.dialog) shell->state().outside_click_suppress_until.store(0);
    sim.clock().advance_ms(item.after_show_ms);
    watcher.on_mouse({item.msg, item.at, false});
    EXPECT_EQ(record().visible, !item.hides);
    set_native_file_dialog_active(*shell, false);
    shell->state().outside_click_suppress_until.store(0);
    // Hiding makes the next case's call a real show, from which its delay is measured.
    ASSERT_TRUE(hide_all_windows(*shell));
  }
  // Hidden, a press changes nothing.
  OutsideClickWatcher watcher(*shell);
  // A full second is beyond the arming time, so being hidden is the only reason left for ignoring
  // the press.
  sim.clock().advance_ms(1000);
  watcher.on_mouse({MouseMsg::LeftDown, {1500, 900}, false});
  EXPECT_EQ(mode(), WindowMode::hidden);
}

TEST_F(OutsideClickTest, TheDialogDeadlineBefore1970IsTheGraceAlone) {
  sim.clock().set_unix_ms(-5000);
  set_native_file_dialog_active(*shell, false);
  // A time before the epoch counts as 0, giving 0 + 3000. Adding to -5000 would give -2000, which
  // wraps to a huge value in the unsigned deadline and would suppress outside clicks practically
  // for good.
  EXPECT_EQ(shell->state().outside_click_suppress_until.load(), 3000u);
}

}  // namespace
}  // namespace marlovent::summon
