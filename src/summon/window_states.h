#pragma once

#include <string_view>

#include "core/event_kind.h"
#include "host_api/host.h"
#include "platform/types.h"
#include "summon/shell.h"
#include "summon/window_mode.h"

// The main window's states. Each operation sets the window's traits in a
// fixed order and records the mode at its end (hide_all_windows at its
// start). A missing main window is not an error: every operation but
// hide_all_windows then succeeds without changing anything.
namespace marlovent::summon {

inline constexpr core::EventKind<core::NoPayload> SURFACE_WILL_HIDE_EVENT{"marlovent-surface-will-hide"};
inline constexpr double QUICK_PASTE_WIDTH = 360.0;
inline constexpr double QUICK_PASTE_HEIGHT = 420.0;

// Every change of the mode goes through here: a change clears the pending
// card click, tells the keyboard hooks and is logged; the same mode again
// does nothing.
void set_window_mode(Shell& shell, WindowMode mode);

host::Status show_main_window_interactive(Shell& shell);
// `target`: the window of the paste target just captured, none when there
// was no valid one.
host::Status show_shortcut_no_activate(Shell& shell, platform::Wnd target);
host::Status show_quick_paste_no_activate(Shell& shell, platform::Wnd target);
host::Status restore_no_activate(Shell& shell);
host::Status activate_interactive(Shell& shell);
host::Status start_hidden(Shell& shell);
host::Status hide_all_windows(Shell& shell);
// The popups beside the main window (previews, candidates) only.
host::Status hide_surface_popups(Shell& shell);

}  // namespace marlovent::summon
