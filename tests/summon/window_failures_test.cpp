// What a failing window operation does: a step that fails ends the state
// operation with the mode unchanged, a step whose failure is ignored does
// not, and the commands answer their own message instead of the error.
#include "faulty_host.h"
#include "summon/main_window_commands.h"
#include "summon/window_states.h"
#include "summon_fixture.h"

namespace marlovent::summon {
namespace {

class WindowFailuresTest : public testing::SummonFixture {
 protected:
  testing::FaultyHost faulty{std::make_shared<core::StateRegistry>(), host};
  Shell broken{faulty, sim.platform()};
};

TEST_F(WindowFailuresTest, AFailingStepEndsTheOperationAndKeepsTheMode) {
  struct Case {
    const char* failing;
    std::function<host::Status(Shell&)> operation;
  };
  const std::vector<Case> cases{
      {"set_skip_taskbar", show_main_window_interactive},
      {"set_focusable", [](Shell& s) { return show_shortcut_no_activate(s, {}); }},
      {"set_always_on_top", show_main_window_interactive},
      {"set_focus", activate_interactive},
      {"hide", start_hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    broken.state().mode.store(static_cast<std::uint8_t>(WindowMode::dragging));
    faulty.failing = {c.failing};
    const auto done = c.operation(broken);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), testing::kInjected);
    EXPECT_EQ(broken.state().current_mode(), WindowMode::dragging);
  }
}

TEST_F(WindowFailuresTest, IgnoredStepsDoNotStopAnOperation) {
  faulty.failing = {"set_ignore_cursor_events", "set_size", "set_position", "set_click_through", "set_topmost",
                    "show_no_activate"};
  // show_no_activate failing: the topmost step shows the window as well,
  // and here fails too; the operation still ends in its mode.
  ASSERT_TRUE(show_quick_paste_no_activate(broken, {}).has_value());
  EXPECT_EQ(broken.state().current_mode(), WindowMode::shortcut_no_activate);

  // hide_all_windows keeps going past everything but the final hide, and
  // has set `hidden` before that.
  faulty.failing = {"set_focusable", "set_always_on_top", "set_skip_taskbar", "hide"};
  const auto hidden = hide_all_windows(broken);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(broken.state().current_mode(), WindowMode::hidden);
  EXPECT_TRUE(record().ignore_cursor_events);
}

TEST_F(WindowFailuresTest, CommandsAnswerTheirOwnMessages) {
  faulty.failing = {"set_skip_taskbar"};
  EXPECT_EQ(activate_main_window_for_interaction(&broken).error(), "ウィンドウを操作可能にできませんでした");
  EXPECT_EQ(start_main_window_drag(&broken).error(), "main window drag could not start");
  faulty.failing = {"hide"};
  EXPECT_EQ(hide_marlo_vent_from_ui(&broken).error(), "ウィンドウを閉じられませんでした");
  faulty.failing = {"set_focusable"};
  ASSERT_TRUE(host.window(host::kMainLabel)->show_no_activate());
  EXPECT_EQ(restore_shortcut_no_activate_mode(&broken).error(), "ショートカット表示状態へ戻せませんでした");
}

TEST_F(WindowFailuresTest, AFailedDragStartPutsTheStateBack) {
  faulty.failing = {};
  ASSERT_TRUE(show_shortcut_no_activate(broken, {}));
  faulty.failing = {"start_dragging"};
  EXPECT_EQ(start_main_window_drag(&broken).error(), "main window drag could not start");
  EXPECT_EQ(broken.state().current_mode(), WindowMode::shortcut_no_activate);
  EXPECT_TRUE(record().topmost);
  EXPECT_TRUE(record().no_activate);

  // A window step of the finish failing: the mode stays `dragging`, the
  // stored mode is gone, and a further finish only sets `hidden`.
  faulty.failing = {};
  ASSERT_TRUE(begin_main_window_drag(broken));
  faulty.failing = {"set_focusable"};
  EXPECT_EQ(finish_main_window_drag(&broken).error(), "main window drag could not finish");
  EXPECT_EQ(broken.state().current_mode(), WindowMode::dragging);
  faulty.failing = {};
  ASSERT_TRUE(finish_main_window_drag(&broken));
  EXPECT_EQ(broken.state().current_mode(), WindowMode::hidden);
}

}  // namespace
}  // namespace marlovent::summon
