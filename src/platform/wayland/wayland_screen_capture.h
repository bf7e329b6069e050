#pragma once

// The screen of the wayland backend, through the screen copy protocol of
// wlroots compositors: the compositor copies what an output shows of an
// area into a shared-memory buffer of ours. One output, the first the
// compositor lists; an area beyond it is cut to it.

#include <cstdint>
#include <memory>
#include <string>

#include "core/expected.h"
#include "platform/screen_capture.h"
#include "platform/wayland/wayland_session.h"

struct zwlr_screencopy_manager_v1;
struct wl_shm;
struct wl_output;

namespace marlovent::platform::wayland {

class WaylandScreenCapture final : public ScreenCapture {
 public:
  // Before the session starts; an error when the compositor offers no
  // screen copy, no shared memory or no output.
  static core::Expected<std::unique_ptr<WaylandScreenCapture>, std::string> attach(WaylandSession& session);
  ~WaylandScreenCapture() override;

  // `area` in the layout's logical pixels; the copy has the output's pixels
  // (more than the area's on a scaled output).
  core::Expected<Rgba, CaptureError> copy(Rect area) override;

  struct OutputPlace {
    std::int32_t x = 0, y = 0, width = 0, height = 0, scale = 1;
  };
  struct Frame;

 private:
  WaylandScreenCapture(WaylandSession& session, zwlr_screencopy_manager_v1* manager, wl_shm* shm, wl_output* output);

  WaylandSession& session_;
  zwlr_screencopy_manager_v1* manager_;
  wl_shm* shm_;
  wl_output* output_;
  // Written by the event thread, read in tasks on it.
  OutputPlace place_{};
  friend struct CaptureOutputListener;
};

// The buffer's pixels as top-down RGBA with alpha 255; none for a pixel
// format other than the four 32-bit ones of wl_shm or a buffer too small.
std::optional<Rgba> rgba_from_shm(const std::uint8_t* pixels, std::uint32_t format, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride, bool y_invert);

}  // namespace marlovent::platform::wayland
