/*
 * Maps the program's labelled windows to desktop ids and screen rectangles, so that callers can
 * tell whether a window or a point is the program's own. Each call looks the windows up again by
 * label through the Shell and keeps nothing, so a window that does not exist is skipped and is no
 * error.
 */
#include "summon/app_windows.h"

#include <algorithm>
#include <limits>

#include "summon/window_states.h"

namespace marlovent::summon {

bool is_app_window(Shell& shell, platform::Wnd handle, std::string_view label) {
  auto window = shell.window(label);
  if (!window || !handle) return false;
  const platform::Wnd own = window->native();
  if (!own) return false;
  // The direct comparison comes first, so the desktop is asked for the top-level window only when
  // the two ids differ.
  return own == handle || shell.platform().desktop.root(own) == handle;
}

bool find_app_window_by_root(std::span<const std::string_view> labels, Shell& shell, platform::Wnd handle) {
  return std::ranges::any_of(labels, [&](std::string_view label) { return is_app_window(shell, handle, label); });
}

bool is_own_window(Shell& shell, platform::Wnd handle) {
  return is_app_window(shell, handle, kMainWindowLabel) || find_app_window_by_root(SURFACE_WINDOW_LABELS, shell, handle);
}

bool window_visible(host::Window& window) {
  const auto visible = window.is_visible();
  return visible && *visible;
}

std::optional<platform::Rect> window_rect(host::Window& window) {
  const auto position = window.outer_position();
  const auto size = window.outer_size();
  if (!position || !size) return std::nullopt;
  static constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  static constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // Sums are formed in 64 bits and then clamped: x = 2147483000 with width 1920 gives 2147484920,
  // which becomes 2147483647 instead of overflowing.
  const auto edge = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, lo, hi)); };
  return platform::Rect{position->x, position->y, edge(std::int64_t{position->x} + size->width),
                        edge(std::int64_t{position->y} + size->height)};
}

bool point_in_app_windows(Shell& shell, platform::Point point) {
  // Visibility is not asked for here, unlike for the popups below.
  if (auto main = shell.main_window()) {
    if (const auto rect = window_rect(*main); rect && rect->contains(point)) return true;
  }
  for (const std::string_view label : SURFACE_WINDOW_LABELS) {
    auto popup = shell.window(label);
    if (!popup || !window_visible(*popup)) continue;
    if (const auto rect = window_rect(*popup); rect && rect->contains(point)) return true;
  }
  return false;
}

std::vector<platform::Wnd> ShellAppWindows::own_windows() {
  std::vector<platform::Wnd> out;
  const auto add = [&](std::string_view label) {
    auto window = shell_.window(label);
    if (!window) return;
    if (const platform::Wnd native = window->native()) out.push_back(native);
  };
  add(kMainWindowLabel);
  for (const std::string_view label : SURFACE_WINDOW_LABELS) add(label);
  return out;
}

core::Expected<void, std::string> ShellAppWindows::hide_for_paste() {
  // The mode changes first, so code that runs during the hiding already sees `pasting`.
  set_window_mode(shell_, WindowMode::pasting);
  return hide_all_windows(shell_);
}

}  // namespace marlovent::summon
