/*
 * Forwards tray calls to the platform's tray and keeps its own copy of the description and
 * handlers for the page. A change is stored only once the platform has accepted it. Callbacks run
 * after the mutex is released, so they may call back into this object without deadlock.
 */
#include "hosts/web/web_tray.h"

#include <algorithm>
#include <utility>

namespace marlovent::host::web {

WebTray::WebTray(platform::Tray& platform_tray, std::function<void()> changed)
    : platform_tray_(platform_tray), changed_(std::move(changed)) {}

core::Expected<void, std::string> WebTray::create(const platform::TraySpec& spec,
                                                 std::function<void(std::string_view)> on_menu,
                                                 std::function<void(const platform::TrayIconEvent&)> on_icon) {
  // The handlers are copied here and moved only below, because both trays need them. On failure
  // the earlier description and handlers stay in place.
  if (auto made = platform_tray_.create(spec, on_menu, on_icon); !made) return made;
  {
    std::lock_guard lock(mutex_);
    spec_ = spec;
    on_menu_ = std::move(on_menu);
    on_icon_ = std::move(on_icon);
  }
  if (changed_) changed_();
  return {};
}

core::Expected<void, std::string> WebTray::set_tooltip(std::string_view tooltip) {
  if (auto set = platform_tray_.set_tooltip(tooltip); !set) return set;
  {
    std::lock_guard lock(mutex_);
    // Without an icon, or with the same text again, the stored description does not change, so
    // `changed_` is not run.
    if (!spec_ || spec_->tooltip == tooltip) return {};
    spec_->tooltip = std::string(tooltip);
  }
  if (changed_) changed_();
  return {};
}

std::optional<platform::TraySpec> WebTray::spec() const {
  std::lock_guard lock(mutex_);
  return spec_;
}

bool WebTray::choose(std::string_view item_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    // A disabled item is refused like an unknown one.
    const bool listed = std::ranges::any_of(spec_->items, [&](const platform::TrayMenuItem& item) {
      return item.id == item_id && item.enabled;
    });
    if (!listed) return false;
    handler = on_menu_;
  }
  if (handler) handler(item_id);
  return true;
}

bool WebTray::click() {
  std::function<void(const platform::TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    handler = on_icon_;
  }
  platform::TrayIconEvent event;
  event.kind = platform::TrayIconEvent::Kind::Click;
  event.button = platform::TrayIconEvent::Button::Left;
  event.state = platform::TrayIconEvent::State::Up;
  // The click counts as taken even when no handler was given.
  if (handler) handler(event);
  return true;
}

}  // namespace marlovent::host::web
