#include "platform/wayland/wayland_backend.h"

#include <stop_token>

#include "platform/clipboard_keeper.h"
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

std::optional<int> run_wayland_clipboard_keeper(int in, int out) {
  auto session = WaylandSession::connect();
  if (!session) return std::nullopt;
  auto clipboard = WaylandClipboard::attach(**session);
  if (!clipboard) return std::nullopt;
  const auto blocks = read_kept_blocks(in);
  if (!blocks) return 2;
  (*session)->start();
  {
    auto handle = (*clipboard)->open();
    if (!handle->empty()) return 1;
    for (const auto& [format, block] : *blocks) (void)handle->set(format, block);
  }
  if (!(*clipboard)->owns()) return 1;
  tell_keeper_owns(out);
  // Until another program copies (or the compositor goes).
  std::stop_source never;
  while ((*clipboard)->owns()) {
    if (!(*clipboard)->wait_for_change((*clipboard)->sequence(), never.get_token())) break;
  }
  return 0;
}

}  // namespace marlovent::platform::wayland
