#pragma once

#include <cstdint>
#include <string>

namespace marlovent::host {

inline constexpr std::uint32_t kWindowIconSize = 32;

// The application's default window icon, drawn by the program itself: a
// 32 x 32 RGBA bitmap (4,096 bytes, rows from the top). The tray shows it,
// and the gtk host gives it to its windows.
const std::string& default_window_icon_rgba();

// The same pixels as PNG bytes, the form the tray takes; empty only if
// encoding failed.
const std::string& default_window_icon_png();

}  // namespace marlovent::host
