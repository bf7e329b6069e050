// The window and shortcut commands as a page calls them: the shell setup
// registered is found per call, the flags of the dialog command, and the
// invoke tool's case without a shell.
#include <gtest/gtest.h>

#include "host_api/app_config.h"
#include "hosts/host_test_support.h"
#include "setup/services.h"
#include "summon/startup.h"
#include "summon/window_states.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

using host::testing::error_of;
using host::testing::ok;

// Starts each test with a main window and open app services on the simulated platform, but no
// shell, so a test picks whether one exists by calling make_shell. dir is declared before f and so
// destroyed after it: the data folder outlives the host that was opened on it.
class WindowCommandsTest : public ::testing::Test {
 protected:
  // EXPECT is used because ASSERT macros return from the enclosing function, which a constructor
  // does not allow.
  WindowCommandsTest() {
    EXPECT_TRUE(f.host->create_window(host::main_window_options()).has_value());
    EXPECT_TRUE(shell::open_app_services(dir / "data", f.sim.platform(), f.registry).has_value());
  }
  std::shared_ptr<summon::Shell> make_shell() { return summon::prepare_shell(*f.host, f.sim.platform()); }

  test_support::TempDir dir;
  host::testing::HostFixture f;
};

TEST_F(WindowCommandsTest, WithoutAShellTheWindowCommandsSucceedAndTheShortcutsStillRegister) {
  for (const char* name : {"activate_main_window_for_interaction", "restore_shortcut_no_activate_mode",
                           "hide_marlo_vent_from_ui", "start_main_window_drag", "finish_main_window_drag"}) {
    // With nothing to act on, each command still answers ok with a null value, so a page needs no
    // special case for a missing shell.
    const auto answer = f.call("main", name);
    EXPECT_TRUE(ok(answer)) << name << " " << answer.dump();
    EXPECT_TRUE(answer["value"].is_null());
  }
  // The loop included the activate command, yet the window stays hidden: showing it takes a shell.
  EXPECT_FALSE(f.host->record(host::kMainLabel)->visible);
  const auto saved = f.call("main", "save_launch_shortcut", {{"shortcut", "Ctrl+Alt+K"}});
  ASSERT_TRUE(ok(saved)) << saved.dump();
  EXPECT_EQ(saved["value"]["launchShortcut"], "Ctrl+Alt+K");
  EXPECT_EQ(f.sim.shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+K"});
}

TEST_F(WindowCommandsTest, TheCommandsActOnTheRegisteredShell) {
  auto shell = make_shell();
  ASSERT_TRUE(ok(f.call("main", "activate_main_window_for_interaction")));
  EXPECT_TRUE(f.host->record(host::kMainLabel)->visible);
  EXPECT_TRUE(f.host->record(host::kMainLabel)->focused);
  // The modes are checked as a sequence: activation gives interactive, the drag replaces it, and
  // the restore command ends in no-activate.
  EXPECT_EQ(shell->state().current_mode(), summon::WindowMode::interactive_search_or_settings);
  ASSERT_TRUE(ok(f.call("main", "start_main_window_drag")));
  EXPECT_EQ(shell->state().current_mode(), summon::WindowMode::dragging);
  ASSERT_TRUE(ok(f.call("main", "finish_main_window_drag")));
  ASSERT_TRUE(ok(f.call("main", "restore_shortcut_no_activate_mode")));
  EXPECT_EQ(shell->state().current_mode(), summon::WindowMode::shortcut_no_activate);
  ASSERT_TRUE(ok(f.call("main", "hide_marlo_vent_from_ui")));
  EXPECT_FALSE(f.host->record(host::kMainLabel)->visible);
  EXPECT_EQ(shell->state().current_mode(), summon::WindowMode::hidden);

  // A shortcut saved by the page floats the window when pressed.
  ASSERT_TRUE(ok(f.call("main", "save_quick_paste_shortcut", {{"shortcut", " Alt+Q "}})));
  // The shortcut was saved as " Alt+Q " and answers to "Alt+Q", so the padding is gone by the time
  // it is registered. The window was hidden just before, so its being visible next is the work of
  // this press.
  ASSERT_TRUE(f.sim.shortcuts().press("Alt+Q"));
  EXPECT_TRUE(f.host->record(host::kMainLabel)->visible);
  EXPECT_EQ(shell->state().current_mode(), summon::WindowMode::shortcut_no_activate);
  const auto cleared = f.call("main", "clear_quick_paste_shortcut");
  ASSERT_TRUE(ok(cleared));
  EXPECT_TRUE(cleared["value"]["quickPasteShortcut"].is_null());
  // Clearing must release the key on the desktop as well as empty the setting; this was the only
  // shortcut the test had registered.
  EXPECT_TRUE(f.sim.shortcuts().registered().empty());
}

TEST_F(WindowCommandsTest, TheDialogFlagQuietsTheWatcherAndTakesOnlyABoolean) {
  auto shell = make_shell();
  auto& state = shell->state();
  // The text "false" is not read as a boolean. The call fails before it touches the shell, so the
  // flag and the suppress time keep their initial values.
  EXPECT_TRUE(error_of(f.call("main", "set_native_file_dialog_active", {{"active", "false"}}))
                  .starts_with("invalid args `active` for command `set_native_file_dialog_active`: "));
  EXPECT_FALSE(state.native_dialog_active.load());
  EXPECT_EQ(state.outside_click_suppress_until.load(), 0u);

  ASSERT_TRUE(ok(f.call("main", "set_native_file_dialog_active", {{"active", true}})));
  EXPECT_TRUE(state.native_dialog_active.load());
  EXPECT_EQ(state.outside_click_suppress_until.load(), 0u);
  // Moving the clock tells closing time from opening time. Opened at T and closed at T+1000, the
  // suppress time must be T+4000; one counted from the opening would be T+3000.
  f.sim.clock().advance_ms(1000);
  const auto at = static_cast<std::uint64_t>(f.sim.clock().unix_ms());
  ASSERT_TRUE(ok(f.call("main", "set_native_file_dialog_active", {{"active", false}})));
  EXPECT_FALSE(state.native_dialog_active.load());
  EXPECT_EQ(state.outside_click_suppress_until.load(), at + 3000);
}

// A page that dies with its dialog open never says it closed.
TEST_F(WindowCommandsTest, TheDialogFlagGoesWithThePageThatSetIt) {
  auto shell = make_shell();
  f.open_window("marlovent-library");
  ASSERT_TRUE(ok(f.call("marlovent-library", "set_native_file_dialog_active", {{"active", true}})));
  // Another page's unload must leave the flag alone, since it belongs to the library page.
  f.host->page_changed(host::kMainLabel, host::PageEvent::Unloaded);
  EXPECT_TRUE(shell->state().native_dialog_active.load());
  // A fresh load of the same label means the page that set the flag is gone, so it is cleared with
  // the same 3000 ms of quiet as a normal close.
  f.host->page_changed("marlovent-library", host::PageEvent::Loaded);
  EXPECT_FALSE(shell->state().native_dialog_active.load());
  EXPECT_EQ(shell->state().outside_click_suppress_until.load(),
            static_cast<std::uint64_t>(f.sim.clock().unix_ms()) + 3000);
}

TEST_F(WindowCommandsTest, ShortcutMessagesReachThePageUnchanged) {
  make_shell();
  // Three spaces count as empty. The desktop is not refusing anything yet, so this message comes
  // from the shortcut check itself.
  EXPECT_EQ(error_of(f.call("main", "save_launch_shortcut", {{"shortcut", "   "}})), "ショートカットが空です");
  f.sim.shortcuts().refuse_all("the desktop refused it");
  EXPECT_EQ(error_of(f.call("main", "save_quick_paste_shortcut", {{"shortcut", "Ctrl+Alt+P"}})),
            "クイックペーストのショートカットを登録できませんでした: the desktop refused it");
}

}  // namespace
}  // namespace marlovent::commands
