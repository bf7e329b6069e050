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
// Gives `window` an empty shape, or its full one back, behind GDK's back:
// concealed, it is mapped and GDK paints it as usual (the web view renders
// and hears its frames shown) while the screen shows none of it. Nothing
// without the X shape extension.
void x11_set_concealed(GdkWindow* window, bool concealed);
// A tray of the X kind (XEmbed system tray) runs on the display's screen.
bool x11_system_tray_running(GdkDisplay* display);

}  // namespace marlovent::host::gtk
