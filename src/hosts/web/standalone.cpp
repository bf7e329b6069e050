/*
 * Starts the program as a web host over a simulated desktop and returns its exit code. The data
 * folder comes first, then the desktop, the services on both, and the dispatcher on the services'
 * registry; they are locals here, so they stay alive until the host's run returns.
 */
#include "hosts/web/standalone.h"

#include <cstdio>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "host_api/app_config.h"
#include "hosts/web/web_host.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"

namespace marlovent::host::web {

int run_from_environment(int, char**) {
  const auto data_dir = application_data_dir();
  if (!data_dir) {
    std::fputs("marlovent: no data folder: set XDG_DATA_HOME or HOME\n", stderr);
    return 1;
  }
  // Real time on the sim desktop's clock, moving by itself.
  platform::sim::SimDesktop desktop(core::RealClock().unix_ms());
  desktop.clock().set_auto_advance(true);
  desktop.clock().keep_up_with_real_time();
  auto services = shell::open_app_services(*data_dir, desktop.platform());
  // Nothing has been served yet at this point, so a failure only needs its message and exit code
  // 1.
  if (!services) {
    std::fprintf(stderr, "marlovent: %s\n", services.error().c_str());
    return 1;
  }
  const commands::Dispatcher dispatcher(commands::build_command_table(desktop.platform()), services->registry);
  WebHostOptions options;
  options.data_dir = *data_dir;
  return run_web_host(options, desktop, dispatcher, services->registry,
                      [](Host& host, Bridge&) -> core::Expected<void, std::string> {
                        auto main = host.window(kMainLabel);
                        // A lookup gives null for an unknown label, so this must come before the
                        // call to show().
                        if (!main) return std::unexpected(std::string("main window missing"));
                        if (auto shown = main->show(); !shown) return std::unexpected(shown.error());
                        return {};
                      });
}

}  // namespace marlovent::host::web
