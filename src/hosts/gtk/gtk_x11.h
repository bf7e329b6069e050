#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace marlovent::host::gtk {

// The X window id of a realised window; 0 for none or another backend.
// Kept apart because the X headers define names (Status, ...) of ours.
std::uint64_t x11_window_id(GdkWindow* window);
// Asks the window manager to end the move or resize of `window` that it
// runs now (_NET_WM_MOVERESIZE_CANCEL); nothing when it runs none.
void x11_cancel_move_resize(GdkWindow* window);
// A tray of the X kind (XEmbed system tray) runs on the display's screen.
bool x11_system_tray_running(GdkDisplay* display);

}  // namespace marlovent::host::gtk
