#pragma once

#include "core/expected.h"
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/clipboard_watcher.h"
#include "host_api/host.h"
#include "platform/tray.h"

namespace marlovent::shell {

inline constexpr std::string_view kTrayOpenItem = "open_marlovent";
inline constexpr std::string_view kTrayQuitItem = "quit_marlovent";

// Id "marlovent", tooltip "Marlovent", the default window icon, the two
// menu items, the menu on a right click only.
platform::TraySpec tray_spec();

// Said once on standard error when no tray can show the icon.
inline constexpr std::string_view kNoTrayNotice =
    "marlovent: no system tray is available (no D-Bus session with a tray), so closing the main window "
    "leaves it open; end the program with Ctrl+C\n";

// Creates the one tray icon through the host's tray; its error ends start-up.
// When nothing can show the icon, says so (kNoTrayNotice).
core::Expected<void, std::string> create_tray_icon(host::Host& host);

// `open_marlovent` shows the main window, `quit_marlovent` ends the program
// with exit code 0, any other id does nothing.
void handle_tray_menu_event(host::Host& host, std::string_view item_id);
// A left click (on release) or a left double click shows the main window.
void handle_tray_icon_event(host::Host& host, const platform::TrayIconEvent& event);

// "Marlovent", or while a full disk refuses copies "Marlovent" with a line
// saying so and naming the folder.
std::string tray_tooltip_text(const std::optional<clipboard::DiskFullNotice>& disk_full);

// Keeps the tooltip the watcher's notices call for, so that one given before
// the icon exists is shown once it does.
class TrayTooltip {
 public:
  explicit TrayTooltip(platform::Tray& tray) : tray_(tray) {}
  // Any thread.
  void show(const std::optional<clipboard::DiskFullNotice>& disk_full);
  // After the icon was made.
  void icon_created();

 private:
  platform::Tray& tray_;
  std::mutex mutex_;
  std::string text_;
  bool created_ = false;
};

}  // namespace marlovent::shell
