/*
 * Simulates one tray icon that stores its spec and callbacks. A successful create() must come
 * before choose() and icon_event(), which copy their callback under the lock and call it unlocked
 * so that it may use the tray again.
 */
#include "platform/sim/sim_tray.h"

namespace marlovent::platform::sim {

core::Expected<void, std::string> SimTray::create(const TraySpec& spec, std::function<void(std::string_view)> on_menu,
                                                 std::function<void(const TrayIconEvent&)> on_icon) {
  std::lock_guard lock(mutex_);
  if (fail_) return std::unexpected(*fail_);
  if (spec_) return std::unexpected(std::string(kAlreadyCreated));
  spec_ = spec;
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);
  return {};
}

bool SimTray::shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

core::Expected<void, std::string> SimTray::set_tooltip(std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  if (fail_) return std::unexpected(*fail_);
  // Without an icon the text is dropped, yet the call still succeeds.
  if (spec_) spec_->tooltip = std::string(tooltip);
  return {};
}

void SimTray::set_shown(bool shown) {
  std::lock_guard lock(mutex_);
  // Changes only what shown() answers; menu choices and icon events are still delivered.
  shown_ = shown;
}

void SimTray::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  fail_ = std::move(message);
}

std::optional<TraySpec> SimTray::spec() const {
  std::lock_guard lock(mutex_);
  return spec_;
}

bool SimTray::choose(std::string_view item_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    handler = on_menu_;
  }
  // The id is passed on without being looked up in the spec, so a test can also send an unknown
  // one.
  if (handler) handler(item_id);
  return true;
}

bool SimTray::icon_event(const TrayIconEvent& event) {
  std::function<void(const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    handler = on_icon_;
  }
  if (handler) handler(event);
  return true;
}

}  // namespace marlovent::platform::sim
