#pragma once

#include <cstdint>
#include <optional>

#include "host_api/host.h"
#include "platform/types.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"
#include "summon/shell.h"

// Where the main window opens: its saved size, then the open position mode
// (last place, next to the cursor, centred), kept inside a work area.
// Placement never fails: what cannot be found leaves the window as it is.
namespace marlovent::summon {

inline constexpr std::int32_t FALLBACK_WINDOW_WIDTH = 440;
inline constexpr std::int32_t FALLBACK_WINDOW_HEIGHT = 600;
inline constexpr std::int32_t CURSOR_WINDOW_OFFSET = 12;

// The coordinate `c` of a window of extent `e` kept inside [a, a + A).
std::int32_t clamp_into_work_area(std::int64_t c, std::int64_t e, std::int64_t a, std::int64_t A);
// Nearest whole pixel, halves away from zero, saturated; NaN gives 0.
std::int32_t round_cursor_coordinate(double v);

void apply_saved_window_size(Shell& shell, host::Window& window);
// Also marks the window as the main view's again.
void position_main_window(Shell& shell, host::Window& window);
// Moves the window to quick paste's place, remembering the main view's own
// place first when the window held the main view.
void place_for_quick_paste(Shell& shell, host::Window& window, platform::Point point);
// Stores the main view's place as the page reports it before a hide; while
// the window stands where quick paste put it, that place is quick paste's
// and not stored (the main view's remembered place is, when known). No
// shell (the invoke tool): stored as given.
storage::SettingsResult<settings::WindowPositionSetting> save_main_view_position(Shell* shell,
                                                                                storage::SettingsRepository& settings,
                                                                                std::int32_t x, std::int32_t y);
std::optional<platform::Point> position_near_cursor(Shell& shell, host::Window& window, std::int32_t width,
                                                    std::int32_t height);
std::optional<platform::Monitor> monitor_at_point(Shell& shell, platform::Point point);
std::optional<platform::Monitor> primary_monitor(Shell& shell);

}  // namespace marlovent::summon
