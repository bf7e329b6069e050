#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace marlovent::summon {

// How the main window behaves towards the rest of the desktop.
enum class WindowMode : std::uint8_t {
  hidden = 0,
  shortcut_no_activate = 1,
  interactive_search_or_settings = 2,
  pasting = 3,
  dragging = 4,
};

// The logged name; any value outside 1..4 reads as "hidden".
std::string_view window_mode_name(std::uint8_t raw);
inline std::string_view window_mode_name(WindowMode mode) { return window_mode_name(static_cast<std::uint8_t>(mode)); }
// A raw value outside 0..4 counts as hidden.
WindowMode window_mode_from_raw(std::uint8_t raw);

// The mouse hook's press in the card area that may still become a click.
struct PendingCardClick {
  std::atomic<bool> pending{false};
  std::atomic<std::int32_t> down_x{0};
  std::atomic<std::int32_t> down_y{0};

  void clear() {
    pending.store(false);
    down_x.store(0);
    down_y.store(0);
  }
};

// The window state the whole process shares: the shell operations, the
// hooks, the watcher, the drag pair, the paste engine and the dialog
// command read and write it, each value on its own without a lock.
struct WindowState {
  std::atomic<std::uint8_t> mode{static_cast<std::uint8_t>(WindowMode::hidden)};
  std::atomic<std::uint8_t> mode_before_drag{static_cast<std::uint8_t>(WindowMode::hidden)};
  PendingCardClick card_click;
  // Set once the no-activate trait was first applied to the main window;
  // the hooks act only after that. The desktop id may stay 0 on hosts whose
  // windows are not desktop windows.
  std::atomic<bool> main_window_known{false};
  std::atomic<std::uint64_t> main_window_handle{0};
  // Monotonic time of the last change from hidden to a shown mode, for the
  // outside-click watcher's arming delay.
  std::atomic<std::int64_t> shown_at_mono_ns{0};
  std::atomic<bool> native_dialog_active{false};
  std::atomic<std::uint64_t> outside_click_suppress_until{0};
  std::atomic<bool> search_key_latch{false};
  // The floating window shows the quick-paste view; cleared by every change
  // of the mode and by the launch shortcut's show.
  std::atomic<bool> quick_paste_shown{false};
  // The window stands where quick paste put it beside the cursor, not where
  // the main view placed itself; kept through the hide that follows, until
  // the next show of the main view. The main view's own place from just
  // before quick paste moved it (x in the high, y in the low 32 bits) is
  // known once `main_view_place_known` is set.
  std::atomic<bool> quick_paste_placed{false};
  std::atomic<bool> main_view_shown{false};
  std::atomic<bool> main_view_place_known{false};
  std::atomic<std::uint64_t> main_view_place{0};
  // Each hook is started once per process; cleared again when it could not
  // be installed.
  std::atomic<bool> surface_hook_started{false};
  std::atomic<bool> search_key_hook_started{false};

  WindowMode current_mode() const { return window_mode_from_raw(mode.load()); }
};

}  // namespace marlovent::summon
