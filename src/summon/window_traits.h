#pragma once

#include "host_api/host.h"
#include "summon/shell.h"

// The traits the window code sets on its own windows beside the page's:
// no-activate, click-through and the topmost band. On our hosts the host
// window carries them (GTK: accept-focus and focus-on-map, an empty input
// shape, keep-above), so clicks on a no-activate window never activate it
// whatever the page does; no per-child window procedure is needed.
namespace marlovent::summon {

// Makes the window focusable, then sets or clears no-activate and remembers
// the main window for the hooks. Only the focusable request can fail.
host::Status set_main_window_no_activate(Shell& shell, host::Window& window, bool no_activate);
// Failures are dropped.
void set_main_window_click_through(host::Window& window, bool on);
// With `show` a hidden window is shown, never activated. Failures are dropped.
void set_window_topmost(host::Window& window, bool topmost, bool show);

}  // namespace marlovent::summon
