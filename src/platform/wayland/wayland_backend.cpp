#include "platform/wayland/wayland_backend.h"

namespace marlovent::platform::wayland {

core::Expected<WaylandGroups, WaylandUnavailable> connect_wayland() {
  auto session = WaylandSession::connect();
  if (!session) return std::unexpected(WaylandUnavailable::NoCompositor);
  WaylandGroups groups;
  auto clipboard = WaylandClipboard::attach(**session);
  if (!clipboard) return std::unexpected(WaylandUnavailable::NoClipboardProtocol);
  groups.clipboard = std::move(*clipboard);
  if (auto desktop = WaylandDesktop::attach(**session)) groups.desktop = std::move(*desktop);
  if (auto input = WaylandInput::attach(**session)) groups.input = std::move(*input);
  if (groups.desktop && groups.input) {
    // A paste's keys come right after our window let the keyboard go
    // (quick paste takes all of it): they wait for the compositor to hand it
    // back to a window, for a while. Without one they go all the same.
    groups.input->wait_before_keys([desktop = groups.desktop.get()] {
      (void)desktop->wait_for_focused_window(std::chrono::seconds(2));
    });
  }
  (*session)->start();
  groups.session = std::move(*session);
  return groups;
}

}  // namespace marlovent::platform::wayland
