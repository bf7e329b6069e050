// The main window's states: the traits each operation leaves (the table the
// window code follows), the mode it records, and what a missing window or a
// repeated mode does.
#include <functional>

#include "settings/choice_settings.h"
#include "settings/number_settings.h"
#include "summon/main_window_commands.h"
#include "summon/window_states.h"
#include "summon_fixture.h"

namespace marlovent::summon {
namespace {

using testing::Traits;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class WindowStatesTest : public testing::SummonFixture {};

// One row of the table: before prepares the window, operation runs once, then the traits and the
// mode are compared.
struct StateCase {
  std::string name;
  // Brings the window into the state the operation starts from.
  std::function<void(Shell&, host::Window&)> before;
  std::function<host::Status(Shell&)> operation;
  // Filled by position in the field order of Traits, so a field added or moved there shifts the
  // columns of each row. All eight fields are compared.
  Traits expected;
  WindowMode mode;
};

// The rows run one after the other on the same window and shell. Each before therefore has to set
// up the state its row relies on, as the row above leaves its own traits behind.
TEST_F(WindowStatesTest, EachOperationLeavesTheTraitsOfItsRow) {
  const auto hidden = [](Shell& s, host::Window&) { ASSERT_TRUE(hide_all_windows(s)); };
  const auto interactive = [](Shell& s, host::Window&) { ASSERT_TRUE(show_main_window_interactive(s)); };
  // Always-on-top set by the page: some rows leave it alone, others clear it.
  const auto pinned_hidden = [](Shell& s, host::Window& w) {
    ASSERT_TRUE(hide_all_windows(s));
    // Pinned after hiding, because hide_all_windows clears always-on-top itself. From this start
    // the interactive show ends with the flag false, so it clears it, while the shortcut show ends
    // with true, so it leaves it alone.
    ASSERT_TRUE(w.set_always_on_top(true));
  };
  const auto pinned_shortcut = [](Shell& s, host::Window& w) {
    ASSERT_TRUE(show_shortcut_no_activate(s, {}));
    // The same pin on a floating window: activate_interactive keeps both the pin and topmost and
    // drops no-activate, while hide_all_windows clears all three.
    ASSERT_TRUE(w.set_always_on_top(true));
  };
  //                               skip  click ignore noact  aot   top    vis   focusable
  const std::vector<StateCase> cases{
      {"interactive from hidden", pinned_hidden, show_main_window_interactive,
       {true, false, false, false, false, false, true, true}, WindowMode::interactive_search_or_settings},
      {"shortcut from hidden", pinned_hidden, [](Shell& s) { return show_shortcut_no_activate(s, {}); },
       {true, false, false, true, true, true, true, true}, WindowMode::shortcut_no_activate},
      {"quick paste from hidden", hidden, [](Shell& s) { return show_quick_paste_no_activate(s, {}); },
       {true, false, false, true, false, true, true, true}, WindowMode::shortcut_no_activate},
      {"restore after interactive", interactive, restore_no_activate,
       {true, false, false, true, false, true, true, true}, WindowMode::shortcut_no_activate},
      {"activate after shortcut", pinned_shortcut, activate_interactive,
       {true, false, false, false, true, true, true, true}, WindowMode::interactive_search_or_settings},
      {"start hidden after interactive", interactive, start_hidden,
       {true, true, true, false, false, false, false, true}, WindowMode::hidden},
      {"hide all after shortcut", pinned_shortcut, hide_all_windows,
       {true, true, true, false, false, false, false, false}, WindowMode::hidden},
  };
  for (const StateCase& c : cases) {
    // Adds the row's name to a failure, which would otherwise point at the same line for each row.
    SCOPED_TRACE(c.name);
    auto main = host.window(host::kMainLabel);
    c.before(*shell, *main);
    ASSERT_TRUE(c.operation(*shell).has_value());
    EXPECT_EQ(traits(), c.expected);
    EXPECT_EQ(mode(), c.mode);
  }
}

TEST_F(WindowStatesTest, ShortcutShowsNeverTakeTheFocusAndHandTheForegroundBack) {
  const platform::Wnd editor = sim.windows().add_window({.pid = 42, .class_name = "Edit", .rect = {0, 0, 800, 600}});
  sim.windows().activate(editor);
  // Taken after activate, so the difference below counts just the calls made by the show itself.
  const auto calls_before = sim.windows().set_foreground_calls();
  ASSERT_TRUE(show_shortcut_no_activate(*shell, editor));
  EXPECT_TRUE(record().visible);
  EXPECT_FALSE(record().focused);
  EXPECT_EQ(sim.windows().foreground(), editor);
  // Exactly one call: the editor is handed the foreground once, even though it was already in
  // front.
  EXPECT_EQ(sim.windows().set_foreground_calls(), calls_before + 1);

  // A target in the topmost band is left where it is.
  const platform::Wnd floating = sim.windows().add_window({.pid = 43, .rect = {0, 0, 80, 60}, .topmost = true});
  sim.windows().activate(floating);
  const auto calls_topmost = sim.windows().set_foreground_calls();
  ASSERT_TRUE(show_quick_paste_no_activate(*shell, floating));
  EXPECT_FALSE(record().focused);
  // The count stays the same for a topmost target, and also for the empty target passed next,
  // where there is no window to hand anything to.
  EXPECT_EQ(sim.windows().set_foreground_calls(), calls_topmost);
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  EXPECT_EQ(sim.windows().set_foreground_calls(), calls_topmost);
}

TEST_F(WindowStatesTest, QuickPasteAlwaysOpensAtItsOwnSizeBesideTheCursor) {
  // A saved size unlike the quick-paste size, so that using it by mistake would show in the rect.
  ASSERT_TRUE(settings::store_window_size(*services->settings, 800, 900));
  sim.windows().set_cursor(platform::PointF{100.4, 200.5});
  ASSERT_TRUE(show_quick_paste_no_activate(*shell, {}));
  // The window is 472 - 112 = 360 wide and 633 - 213 = 420 high. Its corner fits an offset of 12
  // from the cursor, rounded to whole pixels: 100.4 gives 112 and 200.5 gives 213.
  EXPECT_EQ(record().rect, (platform::Rect{112, 213, 472, 633}));

  // The launch shortcut applies the saved size instead.
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  EXPECT_EQ(record().rect.width(), 800);
  EXPECT_EQ(record().rect.height(), 900);
}

TEST_F(WindowStatesTest, WithoutAMainWindowOnlyHidingChangesTheMode) {
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  auto main = host.window(host::kMainLabel);
  // main is never destroyed; a host without it is what the invoke tool sees.
  host::web::WebDesktop bare{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
  // A shell over a host in which no window was created, with a registry of its own, so the
  // fixture's state is not touched.
  Shell lonely(bare, sim.platform());
  lonely.state().mode.store(static_cast<std::uint8_t>(WindowMode::shortcut_no_activate));
  for (const auto& op : std::vector<std::function<host::Status(Shell&)>>{
           show_main_window_interactive, restore_no_activate, activate_interactive, start_hidden,
           [](Shell& s) { return show_shortcut_no_activate(s, {}); },
           [](Shell& s) { return show_quick_paste_no_activate(s, {}); }, begin_main_window_drag}) {
    // A missing main window counts as success, not as an error, and the operation returns before
    // it records a mode.
    EXPECT_TRUE(op(lonely).has_value());
    EXPECT_EQ(lonely.state().current_mode(), WindowMode::shortcut_no_activate);
  }
  // Unlike start_hidden in the list above, this one records hidden even when there is no window to
  // hide.
  EXPECT_TRUE(hide_all_windows(lonely).has_value());
  EXPECT_EQ(lonely.state().current_mode(), WindowMode::hidden);
  // The fixture's destructor shuts down its own host, not this one.
  bare.shut_down();
}

TEST_F(WindowStatesTest, RestoreOnAHiddenWindowChangesNothing) {
  ASSERT_TRUE(hide_all_windows(*shell));
  // Stored by hand as a mode that restore_no_activate would not set, so a write by it would show.
  shell->state().mode.store(static_cast<std::uint8_t>(WindowMode::dragging));
  const Traits before = traits();
  ASSERT_TRUE(restore_no_activate(*shell));
  EXPECT_EQ(traits(), before);
  EXPECT_EQ(mode(), WindowMode::dragging);
}

TEST_F(WindowStatesTest, AModeChangeClearsAPendingCardClickTheSameModeKeepsIt) {
  set_window_mode(*shell, WindowMode::shortcut_no_activate);
  PendingCardClick& card = shell->state().card_click;
  // Filled after the first mode change, since that change may itself clear the click.
  card.down_x = 5;
  card.down_y = 6;
  card.pending = true;
  set_window_mode(*shell, WindowMode::shortcut_no_activate);
  EXPECT_TRUE(card.pending.load());
  set_window_mode(*shell, WindowMode::dragging);
  EXPECT_FALSE(card.pending.load());
  // The change resets the coordinates together with the flag, here from 5 to 0.
  EXPECT_EQ(card.down_x.load(), 0);
}

TEST_F(WindowStatesTest, HidingAllTellsThePagesAndHidesEveryPopup) {
  open_popup("marlovent-image-preview", {0, 0, 100, 100}, true);
  open_popup("marlovent-text-preview", {0, 0, 100, 100}, true);
  // Pinned so that the always_on_top check below proves a flag was cleared, not that it was never
  // set.
  ASSERT_TRUE(host.window("marlovent-text-preview")->set_always_on_top(true));
  listen("marlovent-surface-will-hide");
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  ASSERT_TRUE(hide_all_windows(*shell));
  for (const char* label : {"marlovent-image-preview", "marlovent-text-preview"}) {
    SCOPED_TRACE(label);
    const auto r = record(label);
    EXPECT_FALSE(r.visible);
    EXPECT_FALSE(r.focusable);
    EXPECT_TRUE(r.ignore_cursor_events);
    EXPECT_FALSE(r.always_on_top);
    EXPECT_FALSE(r.topmost);
  }
  const auto events = pushed();
  // One event although the main window and two popups are hidden: the page is told once per hide,
  // not once per window.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "marlovent-surface-will-hide");
  EXPECT_TRUE(events[0].second.is_null());
}

// A drag begun from the floating state drops topmost and no-activate while
// it lasts and puts both back when it ends.
TEST_F(WindowStatesTest, ADragKeepsTheModeAcrossTheNativeMove) {
  ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
  ASSERT_TRUE(begin_main_window_drag(*shell));
  EXPECT_EQ(mode(), WindowMode::dragging);
  EXPECT_FALSE(traits().topmost);
  EXPECT_FALSE(traits().no_activate);
  // Returns to the mode stored by begin_main_window_drag and sets the traits that belong to it.
  ASSERT_TRUE(end_main_window_drag(*shell));
  EXPECT_EQ(mode(), WindowMode::shortcut_no_activate);
  EXPECT_TRUE(traits().topmost);
  EXPECT_TRUE(traits().no_activate);
  // A finish without a start, or a second one, does nothing.
  ASSERT_TRUE(end_main_window_drag(*shell));
  EXPECT_EQ(mode(), WindowMode::shortcut_no_activate);

  ASSERT_TRUE(show_main_window_interactive(*shell));
  ASSERT_TRUE(begin_main_window_drag(*shell));
  ASSERT_TRUE(end_main_window_drag(*shell));
  EXPECT_EQ(mode(), WindowMode::interactive_search_or_settings);
  EXPECT_FALSE(traits().topmost);

  // Two starts in a row store `dragging` as the mode before.
  ASSERT_TRUE(begin_main_window_drag(*shell));
  // The first start stored the interactive mode; this one overwrites it with dragging. The finish
  // does not return to dragging but falls back to shortcut_no_activate, and leaves
  // mode_before_drag at 0.
  ASSERT_TRUE(begin_main_window_drag(*shell));
  ASSERT_TRUE(end_main_window_drag(*shell));
  EXPECT_EQ(mode(), WindowMode::shortcut_no_activate);
  EXPECT_EQ(shell->state().mode_before_drag.load(), 0);
}

TEST_F(WindowStatesTest, HidingFromThePageWorksWithoutAShell) {
  // Both commands take the shell as a pointer and answer success on null.
  EXPECT_TRUE(hide_marlo_vent_from_ui(nullptr).has_value());
  EXPECT_TRUE(start_main_window_drag(nullptr).has_value());
}

}  // namespace
}  // namespace marlovent::summon
