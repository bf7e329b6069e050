#pragma once

// A window of ours as a layer surface of the compositor (wlroots' layer
// shell, through gtk-layer-shell): on Wayland a client cannot place its
// toplevels, keep them above the others or show them without the focus,
// and a tiling compositor tiles them. A layer surface floats above the
// windows at the place its anchors and margins give relative to its output,
// and takes the keyboard only as it says.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/types.h"

namespace marlovent::host::gtk {

enum class LayerKeyboard {
  // Never the keyboard focus, not even on a click.
  None,
  // The focus once the user clicks into it; showing it takes none.
  OnDemand,
  // The whole keyboard for as long as it shows.
  Exclusive,
};

class LayerSurface {
 public:
  // Main thread, before the window is realized. None when GDK does not run
  // on Wayland or the compositor offers no layer shell.
  // `size` is its first size, in logical pixels.
  static std::unique_ptr<LayerSurface> attach(GtkWindow* window, platform::Size size);

  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;

  void set_keyboard(LayerKeyboard mode);
  LayerKeyboard keyboard() const { return keyboard_; }
  // The surface is as large as the window asks to be, whatever size it
  // was given.
  void resize(platform::Size size);
  platform::Size size() const { return size_; }
  // Top-left corner at `point`, in GDK's (logical) screen pixels, on the
  // output that holds it, or the surface's own output when none does.
  void move_to(platform::Point point);
  // Where the compositor shows the top-left corner, in logical pixels: from
  // the anchors, the margins, the output and the window's size.
  platform::Point position() const;

 private:
  explicit LayerSurface(GtkWindow* window) : window_(window) {}
  GdkMonitor* output() const;

  GtkWindow* window_;
  platform::Size size_{};
  LayerKeyboard keyboard_ = LayerKeyboard::None;
  // Placed by a move, else at the screen edge.
  std::optional<platform::Point> offset_{};
  GdkMonitor* monitor_ = nullptr;
};

// GDK's display is a Wayland one: waits until the compositor has handled
// every request sent so far (an unmap above all), so what follows on
// another connection comes after it.
void sync_with_compositor(GtkWidget* widget);

}  // namespace marlovent::host::gtk
