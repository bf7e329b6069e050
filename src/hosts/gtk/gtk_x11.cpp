#include "hosts/gtk/gtk_x11.h"

#include <gdk/gdkx.h>

#include <string>

namespace marlovent::host::gtk {

void x11_cancel_move_resize(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* x = GDK_WINDOW_XDISPLAY(window);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = GDK_WINDOW_XID(window);
  message.xclient.message_type = XInternAtom(x, "_NET_WM_MOVERESIZE", False);
  message.xclient.format = 32;
  constexpr long kCancel = 11;
  constexpr long kNormalSource = 1;
  message.xclient.data.l[2] = kCancel;
  message.xclient.data.l[4] = kNormalSource;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(x);
}

bool x11_system_tray_running(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

std::uint64_t x11_window_id(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

}  // namespace marlovent::host::gtk
