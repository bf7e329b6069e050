#pragma once

#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <string>

#include "host_api/host.h"
#include "platform/tray.h"

namespace marlovent::host::gtk {

// The tray icon through AppIndicator: the desktop shows the menu on a click,
// and the icon reports no clicks of its own, so `open_marlovent` is how a
// person gets the window back. Creating it succeeds once the indicator
// exists, whether or not a tray shows it right now.
class GtkTray final : public platform::Tray {
 public:
  // `icon_dir`: where an icon image is written for the indicator to read.
  GtkTray(Host& host, std::filesystem::path icon_dir);
  ~GtkTray() override;

  core::Expected<void, std::string> create(const platform::TraySpec& spec, std::function<void(std::string_view)> on_menu,
                                          std::function<void(const platform::TrayIconEvent&)> on_icon) override;
  // A session bus for a tray host (StatusNotifierWatcher) to listen on, or
  // an X tray for the indicator's fallback icon.
  bool shown() override;
  // The indicator's title, which the desktop and the fallback icon show as
  // the tooltip.
  core::Expected<void, std::string> set_tooltip(std::string_view tooltip) override;

 private:
  struct State;
  Host& host_;
  std::filesystem::path icon_dir_;
  std::unique_ptr<State> state_;
  // Probed once: the bus does not come or go while we run.
  std::atomic<bool> shown_{false};
  std::atomic<bool> probed_{false};
};

}  // namespace marlovent::host::gtk
