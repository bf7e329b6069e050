// A paste through the program as setup leaves it: the paste target and the
// program's windows come from the registry that setup filled, and the
// command hides the main window before Ctrl+V reaches the field in front.
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "host_api/app_config.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"
#include "setup/setup.h"
#include "summon/shell.h"
#include "summon/window_mode.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::clipboard {
namespace {

// Runs setup on a sim desktop with another program's field in front, then dispatches a plain-text
// paste and checks that the text arrives in that field. The host, setup and the dispatcher share
// one registry, and the test puts no paste target or program windows into it itself. The order
// matters: the target is captured while the editor is in front, and the main window is shown
// afterwards.
TEST(PasteSetup, APasteCommandReachesTheTargetThroughWhatSetupRegistered) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  sim.clock().set_auto_advance(true);
  auto& windows = sim.windows();
  const platform::Wnd editor = windows.add_window({.pid = 700, .class_name = "Editor"});
  const platform::Wnd field = windows.add_window({.pid = 700, .class_name = "Edit", .parent = editor});
  windows.activate(editor);
  windows.focus_control(editor, field);

  auto registry = std::make_shared<core::StateRegistry>();
  host::web::WebDesktop host{registry, sim.platform().desktop, sim.tray()};
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  {
    // Lives in an inner block, so the context, the dispatcher and the pointers taken from the
    // registry are gone before the host shuts down.
    shell::SetupContext context{host, sim.platform(), dir / "data", std::nullopt, true};
    ASSERT_TRUE(shell::setup_app(context).has_value());
    auto target = registry->try_get<PasteTarget>();
    ASSERT_TRUE(target);
    ASSERT_TRUE(registry->try_get<AppWindows>()) << "setup registers the program's windows for the paste";
    auto own = registry->try_get<AppWindows>();
    ASSERT_EQ(target->capture(*own).window, editor);
    // Shown so that the paste has something to hide; without this, the check for an invisible
    // window could pass with no hide at all.
    ASSERT_TRUE(host.window(host::kMainLabel)->show().has_value());

    const commands::Dispatcher dispatcher(commands::build_command_table(sim.platform()), registry);
    auto call = test_support::make_call("paste_plain_text_content", core::Json{{"content", "through setup"}},
                                        std::make_shared<test_support::RecordingApp>());
    ASSERT_TRUE(dispatcher.dispatch_command(std::move(call.call)));
    ASSERT_TRUE(call.answer->has_value());
    EXPECT_TRUE((*call.answer)->ok) << (*call.answer)->text;
    EXPECT_EQ(windows.text(field), "through setup");
    EXPECT_EQ(host.window(host::kMainLabel)->is_visible(), host::Result<bool>(false)) << "hidden by the paste";
    // The shell's own record must change along with the host's window, or the two would disagree
    // about whether the program is showing.
    EXPECT_EQ(summon::find_shell(*registry)->state().current_mode(), summon::WindowMode::hidden);
  }
  host.shut_down();
}

}  // namespace
}  // namespace marlovent::clipboard
