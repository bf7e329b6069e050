#include "hosts/gtk/gtk_x11.h"

#include <gdk/gdkx.h>

namespace marlovent::host::gtk {

std::uint64_t x11_window_id(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

}  // namespace marlovent::host::gtk
