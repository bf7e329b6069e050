#include "platform/wayland/wayland_backend.h"

#include "platform/wayland/sway_windows.h"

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
  // A copy of the screen serves only where the window in front has a known
  // place on it, which only sway tells.
  if (groups.desktop && sway_answers()) {
    if (auto screen = WaylandScreenCapture::attach(**session)) groups.screen = std::move(*screen);
  }
  (*session)->start();
  groups.session = std::move(*session);
  return groups;
}

}  // namespace marlovent::platform::wayland
