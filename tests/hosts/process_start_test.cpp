// How a launch is read: the autostart word, and which host and platform run.
#include <gtest/gtest.h>

#include "hosts/process_start.h"

namespace marlovent::host {
namespace {

TEST(ProcessStart, OnlyTheExactWordAfterTheProgramPathIsAnAutostart) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases{
      {{"/usr/bin/marlovent"}, false},
      {{"/usr/bin/marlovent", "--verbose"}, false},
      {{"/usr/bin/marlovent", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--autostart", "--verbose"}, true},
      {{"/usr/bin/marlovent", "x", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--autostart", "--autostart"}, true},
      {{"/usr/bin/marlovent", "--AUTOSTART"}, false},
      {{"/usr/bin/marlovent", "--autostart=1"}, false},
      {{"/usr/bin/marlovent", "-autostart"}, false},
      {{"/usr/bin/marlovent", "--autostart "}, false},
      {{"/usr/bin/marlovent", " --autostart"}, false},
      {{"--autostart"}, false},
      {{"/opt/--autostart"}, false},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(is_autostart_launch(args), expected) << ::testing::PrintToString(args);
  }
}

TEST(ProcessStart, HostAndPlatformFollowTheDisplayAndTheSwitches) {
  struct Case {
    LaunchEnvironment environment;
    bool gtk_built;
    HostKind host;
    bool sim_requested;
    std::string notice;
  };
  const std::vector<Case> cases{
      {{true, std::nullopt, std::nullopt}, true, HostKind::Gtk, false,
       "marlovent: sim platform (no desktop backend for this display yet)"},
      {{false, std::nullopt, std::nullopt}, true, HostKind::Web, false, "marlovent: sim platform (no display)"},
      {{true, "web", std::nullopt}, true, HostKind::Web, false,
       "marlovent: sim platform (no desktop backend for this display yet)"},
      {{true, "gtk", std::nullopt}, true, HostKind::Gtk, false,
       "marlovent: sim platform (no desktop backend for this display yet)"},
      {{true, std::nullopt, std::nullopt}, false, HostKind::Web, false,
       "marlovent: sim platform (no desktop backend for this display yet)"},
      {{true, std::nullopt, "sim"}, true, HostKind::Gtk, true, "marlovent: sim platform (MARLOVENT_PLATFORM=sim)"},
      {{false, "web", "sim"}, true, HostKind::Web, true, "marlovent: sim platform (MARLOVENT_PLATFORM=sim)"},
      {{false, std::nullopt, "x11"}, true, HostKind::Web, false, "marlovent: sim platform (no display)"},
  };
  for (const auto& c : cases) {
    const LaunchPlan plan = plan_launch(c.environment, c.gtk_built);
    EXPECT_EQ(plan.host, c.host) << c.notice;
    EXPECT_EQ(plan.sim_requested, c.sim_requested) << c.notice;
    EXPECT_EQ(plan.notice, c.notice);
  }
}

}  // namespace
}  // namespace marlovent::host
