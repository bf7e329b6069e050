#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "platform/hooks.h"
#include "summon/background.h"
#include "summon/shell.h"

// The main window behaves like a pop-up: a mouse button pressed anywhere
// outside the program's windows hides them, in every shown mode.
//
// Where the platform hands over mouse presses (a low-level hook), the
// watcher acts on each press and sleeps in between, so a shown window
// costs nothing while the user does nothing. Where it cannot, the buttons
// are sampled: every 90 ms while the window is shown; while it is hidden
// the watcher waits for it to show where the host tells that, and samples
// every 750 ms where it does not.
namespace marlovent::summon {

inline constexpr std::int64_t OUTSIDE_CLICK_POLL_VISIBLE_MS = 90;
inline constexpr std::int64_t OUTSIDE_CLICK_POLL_HIDDEN_MS = 750;
inline constexpr std::int64_t OUTSIDE_CLICK_ARM_DELAY_MS = 250;
inline constexpr std::uint64_t OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS = 3000;

class OutsideClickWatcher {
 public:
  // Samples the buttons once to start from.
  explicit OutsideClickWatcher(Shell& shell);
  // One sample and its decision; answers the pause before the next one.
  std::int64_t poll();
  // The hooked form: one mouse event and its decision. Every press is a
  // new press; it counts from 250 ms after the window last showed.
  void on_mouse(const platform::MouseEvent& event);

 private:
  bool any_button_down();
  bool suppressed();
  // Hides everything when the point lies outside all our windows.
  void hide_unless_inside(platform::Point point);

  Shell& shell_;
  core::Mono visible_since_;
  bool previous_down_ = false;
  bool seen_visible_ = false;
};

void spawn_outside_click_watcher(const std::shared_ptr<Shell>& shell, Background& background);

// The body of `set_native_file_dialog_active`: the flag, then the deadline
// (0 while a dialog is open; the clock plus 3000 ms, saturating, after it
// closed; 3000 when the clock stands before 1970).
void set_native_file_dialog_active(Shell& shell, bool active);
// The same, remembering which page opened the dialog: when that page
// reloads or goes away while the flag is still set, the flag is cleared as
// if the dialog had closed (a page that died mid-dialog never says so).
void set_native_file_dialog_active(Shell& shell, bool active, std::string_view page_label);
void clear_dialog_flag_of_page(Shell& shell, std::string_view page_label);

}  // namespace marlovent::summon
