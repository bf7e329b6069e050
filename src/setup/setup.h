#pragma once

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/host.h"
#include "platform/platform.h"
#include "setup/services.h"
#include "summon/background.h"

namespace marlovent::shell {

// What setup works with: the host (windows, tray, state registry), the
// desktop facilities, the folders found at process start and the autostart
// flag. The steps fill in `services`.
struct SetupContext {
  host::Host& host;
  platform::Platform platform;
  // The application data folder.
  std::filesystem::path data_dir;
  // The folder named by APPDATA, where the earlier product kept its data.
  std::optional<std::filesystem::path> appdata;
  bool autostart = false;
  // Where later starts on the same data folder reach this one; none: they
  // cannot (the folder could not be locked, or no path fits).
  std::vector<std::filesystem::path> instance_sockets{};
  std::optional<AppServices> services{};
  // The threads of the hooks and the watcher started by setup; they stop
  // when the context goes, so its owner keeps it for the life of the process.
  std::unique_ptr<summon::Background> background = std::make_unique<summon::Background>();
};

struct SetupStep {
  std::string_view name;
  std::function<core::Expected<void, std::string>(SetupContext&)> run;
  // Nothing the main window's first view shows waits for it: it runs after
  // that view is on the screen (Host::after_first_paint), in its order
  // among the other such steps.
  bool after_first_paint = false;
};

// The start-up sequence, in order. Each later feature adds its step at its
// place; a step's error ends start-up, a step that absorbs its failures
// returns success.
const std::vector<SetupStep>& setup_steps();

// Runs every step once, in order, on the host's main thread, the steps
// marked after_first_paint once the host lets them; the first error is
// "<step name>: <error text>", returned, or ends start-up through the host
// when it comes after setup_app returned.
core::Expected<void, std::string> setup_app(SetupContext& context);

}  // namespace marlovent::shell
