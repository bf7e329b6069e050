#pragma once

#include <mutex>
#include <vector>

#include "platform/screen_capture.h"

namespace marlovent::platform::sim {

// A screen image placed on the virtual screen; copies crop it, and what
// lies outside it is opaque black.
class SimScreenCapture final : public ScreenCapture {
 public:
  core::Expected<Rgba, CaptureError> copy(Rect area) override;

  void set_screen(Rgba image, Point origin = {});
  void fail(bool failing);
  std::vector<Rect> requests() const;

  // A copy larger than this is refused instead of allocated.
  static constexpr std::int64_t kMaxPixels = 64'000'000;

 private:
  mutable std::mutex mutex_;
  Rgba screen_;
  Point origin_;
  bool failing_ = false;
  std::vector<Rect> requests_;
};

}  // namespace marlovent::platform::sim
