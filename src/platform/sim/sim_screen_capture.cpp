/*
 * Serves screen copies from one stored image. copy() logs the request, checks it, then maps each
 * pixel through the image's origin, all under one lock.
 */
#include "platform/sim/sim_screen_capture.h"

#include <cstddef>

namespace marlovent::platform::sim {

core::Expected<Rgba, CaptureError> SimScreenCapture::copy(Rect area) {
  std::lock_guard lock(mutex_);
  // Logged before the checks, so requests() also lists refused areas.
  requests_.push_back(area);
  // Checked before allocating: 8000 x 8000 is exactly the limit and still passes.
  if (failing_ || area.empty() || area.width() * area.height() > kMaxPixels) {
    return std::unexpected(CaptureError::Unavailable);
  }
  Rgba out;
  out.width = static_cast<std::uint32_t>(area.width());
  out.height = static_cast<std::uint32_t>(area.height());
  out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::size_t dst = (std::size_t{y} * out.width + x) * 4;
      // Widened to signed 64 bits so positions left of the image stay negative: left -10 with
      // origin 0 gives sx -10 to -1 for the first ten columns, which stay black.
      const std::int64_t sx = std::int64_t{area.left} + x - origin_.x;
      const std::int64_t sy = std::int64_t{area.top} + y - origin_.y;
      if (sx >= 0 && sy >= 0 && sx < screen_.width && sy < screen_.height) {
        const std::size_t src = (static_cast<std::size_t>(sy) * screen_.width + static_cast<std::size_t>(sx)) * 4;
        for (int c = 0; c < 3; ++c) out.pixels[dst + c] = screen_.pixels[src + c];
      }
      out.pixels[dst + 3] = 255;
    }
  }
  return out;
}

void SimScreenCapture::set_screen(Rgba image, Point origin) {
  std::lock_guard lock(mutex_);
  screen_ = std::move(image);
  origin_ = origin;
}

void SimScreenCapture::fail(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::vector<Rect> SimScreenCapture::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace marlovent::platform::sim
