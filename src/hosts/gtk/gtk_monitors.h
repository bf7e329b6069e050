#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "platform/types.h"

namespace marlovent::host::gtk {

// Physical pixels: GDK's units times the monitor's integer scale. Main
// thread only.
platform::Monitor monitor_info(GdkMonitor* monitor);
std::optional<platform::Monitor> primary_monitor_info();
std::optional<platform::Monitor> monitor_at_physical(platform::PointF point);
std::optional<platform::PointF> pointer_position();

}  // namespace marlovent::host::gtk
