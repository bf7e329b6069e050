#pragma once

// The screen-capture group of the x11 backend: XGetImage of the root window
// over the asked area, so whatever covers a window is copied with it, as on
// the screen. Parts of the area beyond the root window are opaque black.
// Every call takes one lock on a connection of its own; any thread.

#include "core/expected.h"
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.h"
#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

class X11ScreenCapture final : public ScreenCapture {
 public:
  static core::Expected<std::unique_ptr<X11ScreenCapture>, std::string> connect(std::optional<std::string> display_name);

  core::Expected<Rgba, CaptureError> copy(Rect area) override;

 private:
  explicit X11ScreenCapture(DisplayConnection connection) : connection_(std::move(connection)) {}

  std::mutex mutex_;
  DisplayConnection connection_;
};

}  // namespace marlovent::platform::x11
