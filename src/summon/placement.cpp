/*
 * Chooses the main window's size and place, and keeps the main view's place apart from quick
 * paste's, since both views use one window. A place is found from the saved mode, the cursor or a
 * remembered point, then clamped into a monitor's work area before the window moves. Flags and a
 * packed point in the shell's window state carry the main view's place from place_for_quick_paste
 * to the later positioning or saving. A failed lookup ends in a fallback or in no move.
 */
#include "summon/placement.h"

#include <cmath>
#include <limits>

#include "settings/choice_settings.h"
#include "settings/number_settings.h"

namespace marlovent::summon {
namespace {

// The point's monitor, else the window's current one, else the primary.
std::optional<platform::Monitor> choose_monitor(Shell& shell, host::Window& window,
                                                std::optional<platform::Point> point) {
  if (point) {
    if (auto at = monitor_at_point(shell, *point)) return at;
  }
  // The call can fail, or succeed without a monitor; both cases go on to the primary one.
  if (auto current = window.current_monitor(); current && *current) return *current;
  return primary_monitor(shell);
}

platform::Size outer_size_or(host::Window& window, platform::Size fallback) {
  const auto size = window.outer_size();
  return size ? *size : fallback;
}

// Both coordinates share one 64-bit value so that a single atomic store keeps them together. The
// 32-bit casts stop a negative y from spreading its sign over x: (1, -1) packs to
// 0x00000001FFFFFFFF.
std::uint64_t pack(platform::Point point) {
  return (std::uint64_t{static_cast<std::uint32_t>(point.x)} << 32) | static_cast<std::uint32_t>(point.y);
}

platform::Point unpack(std::uint64_t packed) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(packed))};
}

// The main view's own place from before quick paste moved the window.
std::optional<platform::Point> remembered_main_view_place(const WindowState& state) {
  // The acquire pairs with the release in place_for_quick_paste: whoever sees the flag set also
  // sees the place stored before it.
  if (!state.main_view_place_known.load(std::memory_order_acquire)) return std::nullopt;
  return unpack(state.main_view_place.load(std::memory_order_relaxed));
}

// `point` kept inside the work area of its monitor (or the window's current
// one, or the primary) for a window of `size`; unchanged without a monitor.
platform::Point clamped_on_its_monitor(Shell& shell, host::Window& window, platform::Point point,
                                       platform::Size size) {
  const auto monitor = choose_monitor(shell, window, point);
  if (!monitor) return point;
  const platform::Rect& a = monitor->work_area;
  return {clamp_into_work_area(point.x, size.width, a.left, a.width()),
          clamp_into_work_area(point.y, size.height, a.top, a.height())};
}

std::optional<platform::Point> cursor_point(Shell& shell) {
  const auto cursor = shell.host().cursor_position();
  if (!cursor) return std::nullopt;
  return platform::Point{round_cursor_coordinate(cursor->x), round_cursor_coordinate(cursor->y)};
}

}  // namespace

std::int32_t clamp_into_work_area(std::int64_t c, std::int64_t e, std::int64_t a, std::int64_t A) {
  // The limit is the last coordinate at which the whole window fits. For a 440 wide window in an
  // area from 0 to 1920 it is 1480, so 1800 becomes 1480. A 2000 wide window gives -80, below the
  // area's start, and is put at 0 so that its left or top edge stays in view. The 64-bit arguments
  // let callers add offsets without overflow.
  const std::int64_t limit = a + A - e;
  std::int64_t result = c;
  if (limit < a || c < a) {
    result = a;
  } else if (c > limit) {
    result = limit;
  }
  return static_cast<std::int32_t>(result);
}

std::int32_t round_cursor_coordinate(double v) {
  // NaN must go first: it fails both comparisons below and would reach the integer cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are compared as doubles, before the cast, because casting an out-of-range double is
  // undefined.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::optional<platform::Monitor> monitor_at_point(Shell& shell, platform::Point point) {
  return shell.host().monitor_from_point(platform::PointF{static_cast<double>(point.x), static_cast<double>(point.y)});
}

std::optional<platform::Monitor> primary_monitor(Shell& shell) { return shell.host().primary_monitor(); }

void apply_saved_window_size(Shell& shell, host::Window& window) {
  auto settings = shell.settings();
  if (!settings) return;
  const auto saved = settings::load_window_size(*settings);
  // A failed load leaves the size alone, whereas a load that succeeds and finds nothing saved goes
  // on to the fallback size.
  if (!saved) return;
  // Without a saved size the window still leaves the quick-paste size
  // behind: the main view comes back at its own size.
  const double width = *saved ? static_cast<double>((*saved)->width) : FALLBACK_WINDOW_WIDTH;
  const double height = *saved ? static_cast<double>((*saved)->height) : FALLBACK_WINDOW_HEIGHT;
  core::discard(window.set_size(host::Extent{host::Unit::Logical, width, height}),
                "a window left at its last size is still usable");
}

std::optional<platform::Point> position_near_cursor(Shell& shell, host::Window& window, std::int32_t width,
                                                    std::int32_t height) {
  const auto cursor = cursor_point(shell);
  if (!cursor) return std::nullopt;
  // The cursor's monitor is asked for first, so the window opens on the screen the user is
  // pointing at. With the cursor at x 1900 on an area from 0 to 1920, the offset gives 1912 and a
  // 440 wide window ends at 1480.
  const auto monitor = choose_monitor(shell, window, cursor);
  if (!monitor) return std::nullopt;
  const platform::Rect& area = monitor->work_area;
  return platform::Point{
      clamp_into_work_area(std::int64_t{cursor->x} + CURSOR_WINDOW_OFFSET, width, area.left, area.width()),
      clamp_into_work_area(std::int64_t{cursor->y} + CURSOR_WINDOW_OFFSET, height, area.top, area.height())};
}

void position_main_window(Shell& shell, host::Window& window) {
  auto settings = shell.settings();
  if (!settings) return;
  WindowState& state = shell.state();
  const auto mode = settings::load_open_position_mode(*settings).value_or(settings::OpenPositionMode::Last);
  // The clamps below work with the size the window has now, so a size set after this call is not
  // taken into account.
  const platform::Size size = outer_size_or(window, {FALLBACK_WINDOW_WIDTH, FALLBACK_WINDOW_HEIGHT});
  std::optional<platform::Point> place;
  switch (mode) {
    case settings::OpenPositionMode::Cursor:
      place = position_near_cursor(shell, window, size.width, size.height);
      break;
    case settings::OpenPositionMode::Center: {
      // The cursor only selects the monitor here. A 440 wide window on a 1920 wide area starting
      // at 0 goes to 740; a 1000 wide one on an 800 wide area would come to -100 and is clamped to
      // 0.
      const auto monitor = choose_monitor(shell, window, cursor_point(shell));
      if (!monitor) break;
      const platform::Rect& a = monitor->work_area;
      place = platform::Point{
          clamp_into_work_area(a.left + (a.width() - size.width) / 2, size.width, a.left, a.width()),
          clamp_into_work_area(a.top + (a.height() - size.height) / 2, size.height, a.top, a.height())};
      break;
    }
    case settings::OpenPositionMode::Last: {
      const auto saved = settings::load_window_position(*settings);
      // A failed load leaves the window where it is; only a successful load without a saved place
      // goes on to the quick paste cases below.
      if (!saved) break;
      if (*saved) {
        place = clamped_on_its_monitor(shell, window, platform::Point{(*saved)->x, (*saved)->y}, size);
        break;
      }
      // Nothing saved yet, and "where it is" is quick paste's place: the
      // main view comes back to its own, or at least onto the screen.
      if (!state.quick_paste_placed.load()) break;
      // The remembered place exists only if the main view had been shown before quick paste took
      // the window; otherwise the current place is just brought into a work area.
      if (const auto own = remembered_main_view_place(state)) {
        place = clamped_on_its_monitor(shell, window, *own, size);
      } else if (const auto at = window.outer_position()) {
        place = clamped_on_its_monitor(shell, window, *at, size);
      }
      break;
    }
  }
  // Cleared only now because the last-place case reads the flag above. Both flags change even when
  // no place was found, since the window is the main view's from here on.
  state.quick_paste_placed.store(false);
  state.main_view_shown.store(true);
  if (!place) return;
  core::discard(window.set_position(
                    host::Position{host::Unit::Physical, static_cast<double>(place->x), static_cast<double>(place->y)}),
                "a window left where it was is still usable");
}

void place_for_quick_paste(Shell& shell, host::Window& window, platform::Point point) {
  WindowState& state = shell.state();
  // The exchange lets only the first of several quick-paste placements record a place; a second
  // would record quick paste's own. It runs before the other test, so the window is marked as
  // quick paste's even if the main view has never been shown.
  if (!state.quick_paste_placed.exchange(true) && state.main_view_shown.load()) {
    if (const auto at = window.outer_position()) {
      state.main_view_place.store(pack(*at), std::memory_order_relaxed);
      // Set after the place itself, with release order, so a reader never finds the flag without
      // the point.
      state.main_view_place_known.store(true, std::memory_order_release);
    }
  }
  core::discard(window.set_position(
                    host::Position{host::Unit::Physical, static_cast<double>(point.x), static_cast<double>(point.y)}),
                "a window left where it was is still usable");
}

storage::SettingsResult<settings::WindowPositionSetting> save_main_view_position(Shell* shell,
                                                                                storage::SettingsRepository& settings,
                                                                                std::int32_t x, std::int32_t y) {
  if (!shell || !shell->state().quick_paste_placed.load()) return settings::store_window_position(settings, x, y);
  // The reported x and y are ignored here, as they describe where quick paste put the window.
  if (const auto own = remembered_main_view_place(shell->state())) {
    return settings::store_window_position(settings, own->x, own->y);
  }
  // With no remembered place nothing is written: the stored position is returned as it stands, and
  // a load error is passed on.
  auto kept = settings::load_window_position(settings);
  if (!kept) return std::unexpected(kept.error());
  if (*kept) return **kept;
  // Nothing to keep and nothing stored: the answer echoes the request.
  return settings::WindowPositionSetting{x, y};
}

}  // namespace marlovent::summon
