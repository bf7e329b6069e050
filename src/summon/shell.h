#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host_api/host.h"
#include "platform/platform.h"
#include "storage/settings_repository.h"
#include "summon/window_mode.h"

namespace marlovent::summon {

inline constexpr std::string_view kMainWindowLabel = host::kMainLabel;
// The popups shown beside the main window, hidden with it, hit-tested for
// outside clicks and never paste targets.
inline constexpr std::string_view SURFACE_WINDOW_LABELS[] = {
    "marlovent-image-preview",
    "marlovent-text-preview",
    "marlovent-snippet-candidates",
};

// The running shell as the window code sees it: the host's windows by
// label, the desktop facilities and the window state of the process.
// Setup makes one and registers it in the host's state registry, where the
// window commands, the paste engine and text expansion find it.
class Shell {
 public:
  Shell(host::Host& host, platform::Platform platform);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  host::Host& host() { return host_; }
  const platform::Platform& platform() const { return platform_; }
  WindowState& state() { return state_; }

  // null when the window does not exist.
  std::shared_ptr<host::Window> window(std::string_view label);
  std::shared_ptr<host::Window> main_window() { return window(kMainWindowLabel); }
  // The settings service when setup registered it, else null.
  std::shared_ptr<storage::SettingsRepository> settings();
  bool emit_all(std::string_view event, const core::Json& payload);
  // Runs `task` on the host's main thread: at once when already there.
  void on_main(std::function<void()> task);

  // Told when the conditions the keyboard hooks swallow under may have
  // changed (mode, visibility, the dialog flag).
  void add_swallow_rules_listener(std::function<void()> listener);
  void swallow_rules_changed();

  // The page that last reported a native file dialog open.
  void set_dialog_page(std::string label);
  std::string dialog_page();

 private:
  host::Host& host_;
  platform::Platform platform_;
  WindowState state_;
  std::mutex listeners_mutex_;
  std::vector<std::function<void()>> swallow_listeners_;
  std::mutex dialog_mutex_;
  std::string dialog_page_;
};

// The registered shell, or null (the invoke tool, tests without setup).
std::shared_ptr<Shell> find_shell(const core::StateRegistry& registry);

}  // namespace marlovent::summon
