// Input rescue as setup starts it: the worker and its focus hook run until
// the setup context goes, and a window coming to the front is captured.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host_api/app_config.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"
#include "rescue/snapshot_records.h"
#include "rescue/trigger_channel.h"
#include "setup/services.h"
#include "setup/setup.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::rescue {
namespace {

using platform::sim::HookKind;

template <class Ready>
bool wait_until(Ready ready) {
  return test_support::eventually(ready);
}

TEST(RescueSetup, TheWorkerCapturesAWindowThatComesToTheFrontUntilTheContextGoes) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  host::web::WebDesktop host{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  {
    shell::SetupContext context{host, sim.platform(), dir / "data", std::nullopt, false};
    ASSERT_TRUE(shell::setup_app(context).has_value());
    EXPECT_TRUE(work_snapshot_trigger_sender_installed());
    ASSERT_TRUE(wait_until([&] { return sim.hooks().installed(HookKind::WinEvents) == 1; }));

    sim.processes().set_image_path(77, "C:\\Windows\\notepad.exe");
    platform::sim::SimA11yScript script;
    script.element = platform::ElementProps{.name = "Body", .pid = 77};
    script.value = "a letter that is being written in another program";
    sim.a11y().script(script);
    const auto window = sim.windows().add_window({.pid = 77, .title = "Letter - Notepad", .rect = {0, 0, 40, 20}});
    sim.windows().activate(window);

    auto& repository = *context.services->repository;
    ASSERT_TRUE(wait_until([&] {
      auto groups = list_recent_work_snapshots(repository, 0);
      return groups && !groups->empty();
    }));
    const auto groups = list_recent_work_snapshots(repository, 0).value();
    EXPECT_EQ(groups[0].app_name, "Notepad");
    EXPECT_EQ(groups[0].latest_capture_reason, "window_changed");
  }
  EXPECT_FALSE(work_snapshot_trigger_sender_installed());
  EXPECT_EQ(sim.hooks().installed(HookKind::WinEvents), 0u);
  host.shut_down();
}

}  // namespace
}  // namespace marlovent::rescue
