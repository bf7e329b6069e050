// The input-rescue switch as the page saves it: the capture worker sleeps
// without a deadline while input rescue is off, so each save must wake it.
#include <gtest/gtest.h>

#include <memory>

#include "core/clock.h"
#include "host_api/app_config.h"
#include "hosts/host_test_support.h"
#include "rescue/trigger_channel.h"
#include "setup/services.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

using host::testing::ok;
using rescue::WorkSnapshotTriggerChannel;

TEST(InputRescueSwitch, EverySaveWakesTheCaptureWorker) {
  test_support::TempDir dir;
  host::testing::HostFixture f;
  ASSERT_TRUE(f.host->create_window(host::main_window_options()).has_value());
  ASSERT_TRUE(shell::open_app_services(dir / "data", f.sim.platform(), f.registry).has_value());
  auto channel = std::make_shared<WorkSnapshotTriggerChannel>();
  ASSERT_TRUE(rescue::install_work_snapshot_trigger_sender(channel));
  core::VirtualClock clock;
  for (const bool enabled : {false, true, true}) {
    const auto answer = f.call("main", "save_input_rescue_enabled", {{"enabled", enabled}});
    ASSERT_TRUE(ok(answer)) << answer.dump();
    EXPECT_EQ(answer["value"]["inputRescue"]["enabled"], enabled) << answer.dump();
    EXPECT_EQ(channel->receive_until(clock, clock.mono(), {}).outcome, WorkSnapshotTriggerChannel::Outcome::Woken)
        << enabled;
  }
  rescue::clear_work_snapshot_trigger_sender(channel);
}

}  // namespace
}  // namespace marlovent::commands
