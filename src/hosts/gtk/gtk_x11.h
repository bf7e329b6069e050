#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace marlovent::host::gtk {

// The X window id of a realised window; 0 for none or another backend.
// Kept apart because the X headers define names (Status, ...) of ours.
std::uint64_t x11_window_id(GdkWindow* window);

}  // namespace marlovent::host::gtk
