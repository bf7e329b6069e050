#pragma once

#include <cstdint>
#include "core/expected.h"
#include <vector>

#include "platform/types.h"

namespace marlovent::platform {

// Pixels top-down, 4 bytes per pixel in R, G, B, A order, rows unpadded.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels{};
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class CaptureError : std::uint8_t { Unavailable };

class ScreenCapture {
 public:
  ScreenCapture() = default;
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;
  virtual ~ScreenCapture() = default;

  // The screen area, with whatever covers it; alpha is 255 everywhere.
  // Callers bound the area before they ask.
  virtual core::Expected<Rgba, CaptureError> copy(Rect area) = 0;
};

}  // namespace marlovent::platform
