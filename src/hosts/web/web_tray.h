#pragma once

#include "core/expected.h"
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tray.h"

namespace marlovent::host::web {

// The web host's tray: the desktop page draws the icon and its menu from
// the description it is given, and a person's choice there comes back through choose() and
// click(). The platform's tray gets the same icon and handlers, so the sim
// desktop's controls reach it as before.
class WebTray final : public platform::Tray {
 public:
  // `changed` runs after the icon was made or its tooltip changed, outside
  // any lock of ours.
  WebTray(platform::Tray& platform_tray, std::function<void()> changed);

  core::Expected<void, std::string> create(const platform::TraySpec& spec,
                                          std::function<void(std::string_view)> on_menu,
                                          std::function<void(const platform::TrayIconEvent&)> on_icon) override;
  // The desktop page draws it; the platform's tray says whether the
  // desktop has one (the sim's: yes, unless a test says otherwise).
  bool shown() override { return platform_tray_.shown(); }
  // The platform's tray too, so that the sim desktop's controls see it.
  core::Expected<void, std::string> set_tooltip(std::string_view tooltip) override;

  std::optional<platform::TraySpec> spec() const;
  // A menu item chosen on the page, or a left click on its icon; false
  // while no icon exists or for an item the menu does not have. Main
  // thread, as the desktop's tray events.
  bool choose(std::string_view item_id);
  bool click();

 private:
  platform::Tray& platform_tray_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::optional<platform::TraySpec> spec_;
  std::function<void(std::string_view)> on_menu_;
  std::function<void(const platform::TrayIconEvent&)> on_icon_;
};

}  // namespace marlovent::host::web
