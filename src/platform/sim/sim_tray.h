#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tray.h"

namespace marlovent::platform::sim {

// Keeps the created TraySpec and lets tests choose menu items and click the
// icon. The icon exists once; a second create() fails.
class SimTray final : public Tray {
 public:
  core::Expected<void, std::string> create(const TraySpec& spec, std::function<void(std::string_view)> on_menu,
                                          std::function<void(const TrayIconEvent&)> on_icon) override;

  bool shown() override;
  core::Expected<void, std::string> set_tooltip(std::string_view tooltip) override;

  void fail_with(std::optional<std::string> message);
  // A desktop without a tray: the icon is created but nobody shows it.
  void set_shown(bool shown);
  std::optional<TraySpec> spec() const;
  // false while no icon exists.
  bool choose(std::string_view item_id);
  bool icon_event(const TrayIconEvent& event);

  static constexpr std::string_view kAlreadyCreated = "tray icon already exists";

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> fail_;
  bool shown_ = true;
  std::optional<TraySpec> spec_;
  std::function<void(std::string_view)> on_menu_;
  std::function<void(const TrayIconEvent&)> on_icon_;
};

}  // namespace marlovent::platform::sim
