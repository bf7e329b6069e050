#include "hosts/gtk/gtk_x11.h"

#include <X11/extensions/shape.h>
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

void x11_set_concealed(GdkWindow* window, bool concealed) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* x = GDK_WINDOW_XDISPLAY(window);
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(x, &event_base, &error_base)) return;
  const Window id = GDK_WINDOW_XID(window);
  XSetWindowAttributes attributes{};
  if (concealed) {
    // The server keeps what GDK paints meanwhile (a concealed window is all
    // obscured), so the window shows it the moment the shape goes and
    // reads back as what it shows.
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(x, id, CWBackingStore, &attributes);
    XShapeCombineRectangles(x, id, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, YXBanded);
  } else {
    // Without a backing store the server would fill what the shape
    // uncovers with the window's background (the GTK theme's, all one
    // colour) before GTK repaints it; with none it keeps what was there.
    XSetWindowBackgroundPixmap(x, id, None);
    XShapeCombineMask(x, id, ShapeBounding, 0, 0, None, ShapeSet);
    attributes.backing_store = NotUseful;
    XChangeWindowAttributes(x, id, CWBackingStore, &attributes);
  }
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
