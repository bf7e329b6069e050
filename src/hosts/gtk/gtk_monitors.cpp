/*
 * Answers questions about monitors and the pointer in physical pixels, while GDK counts in logical
 * ones. Each result is multiplied by the scale of the monitor concerned, so monitor_info is the
 * base that both lookups build on. Without a display, a monitor or a known pointer place the
 * answer is empty.
 */
#include "hosts/gtk/gtk_monitors.h"

#include <gdk/gdkwayland.h>

#include <cmath>

namespace marlovent::host::gtk {
namespace {

// Turns origin and size into left, top, right and bottom edges. A monitor at 1920, 0 of 1280 x 720
// with scale 2 becomes 3840, 0, 6400, 1440.
platform::Rect scaled(const GdkRectangle& r, int scale) {
  return platform::Rect{r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
}

}  // namespace

platform::Monitor monitor_info(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  platform::Monitor out;
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model != nullptr ? model : "";
  out.area = scaled(area, scale);
  out.work_area = scaled(work, scale);
  out.scale_factor = scale;
  out.primary = gdk_monitor_is_primary(monitor) != 0;
  return out;
}

std::optional<platform::Monitor> primary_monitor_info() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not name a primary monitor; the first one then stands in.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

std::optional<platform::Monitor> monitor_at_physical(platform::PointF point) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // Floor, not a plain cast, which rounds towards zero: -0.5 must become -1, or a point just left
  // of a monitor starting at 0 would count as on it.
  const platform::Point p{static_cast<std::int32_t>(std::floor(point.x)), static_cast<std::int32_t>(std::floor(point.y))};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    // The point is compared with the scaled area, each monitor by its own scale. The first match
    // wins, and a point on none gets no nearest monitor.
    const platform::Monitor info = monitor_info(gdk_display_get_monitor(display, i));
    if (info.area.contains(p)) return info;
  }
  return std::nullopt;
}

std::optional<platform::PointF> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // A Wayland client is told where the pointer is only over its own
  // surfaces, and GDK answers the last place it saw there (or none at
  // all as 0, 0): the place is not known.
  if (GDK_IS_WAYLAND_DISPLAY(display)) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The monitor is looked up with GDK's unscaled coordinates, before its scale is applied: x 100.5
  // at scale 2 gives 201.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return platform::PointF{x * scale, y * scale};
}

}  // namespace marlovent::host::gtk
