#include "hosts/gtk/gtk_layer.h"

#include <gdk/gdkwayland.h>
#ifdef MARLOVENT_HAVE_GTK_LAYER_SHELL
#include <gtk-layer-shell.h>
#endif

#include <algorithm>

namespace marlovent::host::gtk {
#ifdef MARLOVENT_HAVE_GTK_LAYER_SHELL
namespace {

// Away from the screen's edge by as much as the window is from the
// pointer where there is one.
constexpr int kEdgeMargin = 12;
// The layer shell version that has the on-demand keyboard mode.
constexpr guint kOnDemandVersion = 4;

GdkRectangle geometry_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

bool holds(const GdkRectangle& area, platform::Point point) {
  return point.x >= area.x && point.y >= area.y && point.x < area.x + area.width && point.y < area.y + area.height;
}

}  // namespace

std::unique_ptr<LayerSurface> LayerSurface::attach(GtkWindow* window, platform::Size size) {
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))) || !gtk_layer_is_supported()) {
    return nullptr;
  }
  std::unique_ptr<LayerSurface> layer(new LayerSurface(window));
  layer->resize(size);
  // The role is chosen when the surface is made: after realizing it is too
  // late, and the window stays a toplevel.
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "marlovent");
  // Above the windows, below full-screen overlays (lock screens, menus of
  // the compositor's own).
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
  // Never pushes the windows aside.
  gtk_layer_set_exclusive_zone(window, 0);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // Until it is placed: at the right edge, halfway down, beside the work
  // rather than over it.
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_RIGHT, kEdgeMargin);
  return layer;
}

void LayerSurface::resize(platform::Size size) {
  size_ = platform::Size{std::max(1, size.width), std::max(1, size.height)};
  // The layer surface takes the size the window asks for, not the one it
  // was given, and a web view asks for none at all: a surface of no size
  // is never drawn.
  gtk_widget_set_size_request(GTK_WIDGET(window_), size_.width, size_.height);
  gtk_window_resize(window_, size_.width, size_.height);
}

void LayerSurface::set_keyboard(LayerKeyboard mode) {
  if (mode == keyboard_) return;
  keyboard_ = mode;
  switch (mode) {
    case LayerKeyboard::None:
      gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
      break;
    case LayerKeyboard::OnDemand:
      // The layer shell gained the on-demand mode in its fourth version; an
      // older one (KWin 5.27's) gets the mode it has that still takes the
      // typing, until the window lets the keyboard go or hides.
      gtk_layer_set_keyboard_mode(window_, gtk_layer_get_protocol_version() >= kOnDemandVersion
                                               ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                               : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
      break;
    case LayerKeyboard::Exclusive:
      gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
      break;
  }
}

GdkMonitor* LayerSurface::output() const {
  if (monitor_ != nullptr) return monitor_;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)); gdk != nullptr && gdk_window_is_visible(gdk)) {
    if (GdkMonitor* at = gdk_display_get_monitor_at_window(display, gdk)) return at;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

void LayerSurface::move_to(platform::Point point) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* chosen = nullptr;
  for (int i = 0; i < gdk_display_get_n_monitors(display) && chosen == nullptr; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (holds(geometry_of(monitor), point)) chosen = monitor;
  }
  if (chosen == nullptr) chosen = output();
  if (chosen == nullptr) return;
  const GdkRectangle area = geometry_of(chosen);
  // Placement has kept the window inside its monitor already; a margin is
  // never negative.
  offset_ = platform::Point{std::max(0, point.x - area.x), std::max(0, point.y - area.y)};
  if (chosen != monitor_) {
    monitor_ = chosen;
    gtk_layer_set_monitor(window_, chosen);
  }
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_RIGHT, FALSE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_BOTTOM, FALSE);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, offset_->x);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, offset_->y);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_RIGHT, 0);
}

platform::Point LayerSurface::position() const {
  const GdkRectangle area = geometry_of(output());
  if (offset_) return {area.x + offset_->x, area.y + offset_->y};
  return {area.x + area.width - size_.width - kEdgeMargin, area.y + (area.height - size_.height) / 2};
}

#else
std::unique_ptr<LayerSurface> LayerSurface::attach(GtkWindow*, platform::Size) { return nullptr; }
void LayerSurface::resize(platform::Size) {}
void LayerSurface::set_keyboard(LayerKeyboard) {}
void LayerSurface::move_to(platform::Point) {}
platform::Point LayerSurface::position() const { return {}; }
#endif

void sync_with_compositor(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_display_sync(display);
}

}  // namespace marlovent::host::gtk
