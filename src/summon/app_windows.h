#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "clipboard/paste_target.h"
#include "platform/types.h"
#include "summon/shell.h"

// Which desktop windows and screen points are the program's own.
namespace marlovent::summon {

// true when the labelled window exists, has a desktop id and its top-level
// window is `handle`.
bool is_app_window(Shell& shell, platform::Wnd handle, std::string_view label);
// Tested in list order, stopping at the first match; false for an empty list.
bool find_app_window_by_root(std::span<const std::string_view> labels, Shell& shell, platform::Wnd handle);
// The main window or one of the popups.
bool is_own_window(Shell& shell, platform::Wnd handle);

// Whether the window is shown; a failed query counts as not shown.
bool window_visible(host::Window& window);

// The window's outer rectangle in physical screen pixels, none when it
// cannot be read.
std::optional<platform::Rect> window_rect(host::Window& window);
// The main window's rectangle, then each visible popup's (half-open test).
bool point_in_app_windows(Shell& shell, platform::Point point);

// The program's windows as the paste code sees them.
class ShellAppWindows final : public clipboard::AppWindows {
 public:
  explicit ShellAppWindows(Shell& shell) : shell_(shell) {}
  std::vector<platform::Wnd> own_windows() override;
  // Mode `pasting`, then hide_all_windows.
  core::Expected<void, std::string> hide_for_paste() override;

 private:
  Shell& shell_;
};

}  // namespace marlovent::summon
