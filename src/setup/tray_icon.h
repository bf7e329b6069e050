#pragma once

#include "core/expected.h"
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/clipboard_watcher.h"
#include "host_api/host.h"
#include "platform/tray.h"
#include "storage/settings_repository.h"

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

enum class TooltipLanguage { Ja, En };

// "Marlovent", with a line while a full disk refuses copies (naming the
// folder), and one after a copy too large to keep until a copy is stored.
std::string tray_tooltip_text(const std::optional<clipboard::DiskFullNotice>& disk_full, bool copy_too_large = false,
                              TooltipLanguage language = TooltipLanguage::Ja);

// The display language setting, "system" read from the locale the way the
// page reads it from the browser's.
using TooltipLanguageSource = std::function<TooltipLanguage()>;

TooltipLanguage tooltip_language(storage::SettingsRepository& settings);

// Keeps the tooltip the watcher's notices call for, so that one given before
// the icon exists is shown once it does.
class TrayTooltip {
 public:
  explicit TrayTooltip(platform::Tray& tray, TooltipLanguageSource language = {})
      : tray_(tray), language_(std::move(language)) {}
  // Any thread.
  void show(const std::optional<clipboard::DiskFullNotice>& disk_full);
  void show_copy_too_large(bool too_large);
  // After the icon was made.
  void icon_created();

 private:
  void refresh_locked();

  platform::Tray& tray_;
  TooltipLanguageSource language_;
  std::mutex mutex_;
  std::optional<clipboard::DiskFullNotice> disk_full_;
  bool copy_too_large_ = false;
  std::string text_;
  bool created_ = false;
};

}  // namespace marlovent::shell
