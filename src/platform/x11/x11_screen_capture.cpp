/*
 * Copies a rectangle of the screen into an RGBA buffer with alpha 255 throughout. The buffer has
 * the size of the asked area, while the image is fetched for its part on the screen and then
 * converted pixel by pixel into the matching place. The mutex is held from the first use of the
 * connection to the end of the conversion.
 */
#include "platform/x11/x11_screen_capture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace marlovent::platform::x11 {

namespace {

// The largest area one copy allocates, as the callers bound it too.
constexpr std::int64_t kMaxPixels = 64'000'000;

// One channel of a pixel by its mask, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  // A 5-bit mask of 0xF800 gives shift 11 and max 31, so 31 becomes 255 and 16 becomes (4080 + 15)
  // / 31 = 132. A 10-bit channel loses its two low bits instead: 1023 becomes 255.
  const unsigned long value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  const unsigned long max = (1UL << bits) - 1;
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

core::Expected<std::unique_ptr<X11ScreenCapture>, std::string> X11ScreenCapture::connect(
    std::optional<std::string> display_name) {
  install_error_handler();
  auto connection = DisplayConnection::open(display_name ? display_name->c_str() : nullptr);
  if (!connection) return std::unexpected(connection.error());
  return std::unique_ptr<X11ScreenCapture>(new X11ScreenCapture(std::move(*connection)));
}

core::Expected<Rgba, CaptureError> X11ScreenCapture::copy(Rect area) {
  // The limit itself passes: 8000 by 8000 is exactly 64,000,000 pixels.
  if (area.empty() || area.width() * area.height() > kMaxPixels) return std::unexpected(CaptureError::Unavailable);
  std::lock_guard lock(mutex_);
  Display* display = connection_.get();
  const int screen = DefaultScreen(display);
  const Rect bounds{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};

  Rgba out;
  out.width = static_cast<std::uint32_t>(area.width());
  out.height = static_cast<std::uint32_t>(area.height());
  out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;

  // XGetImage refuses an area that leaves the root window: only the part
  // inside is asked for.
  const Rect inside{std::max(area.left, bounds.left), std::max(area.top, bounds.top),
                    std::min(area.right, bounds.right), std::min(area.bottom, bounds.bottom)};
  // An area wholly off the screen is a success, answered in black.
  if (inside.empty()) return out;
  ErrorTrap trap(display);
  std::unique_ptr<XImage, ImageDeleter> image(XGetImage(display, connection_.root(), inside.left, inside.top,
                                                        static_cast<unsigned>(inside.width()),
                                                        static_cast<unsigned>(inside.height()), AllPlanes, ZPixmap));
  XSync(display, False);
  if (!image || trap.error_code() != 0) return std::unexpected(CaptureError::Unavailable);

  for (std::int64_t y = 0; y < inside.height(); ++y) {
    for (std::int64_t x = 0; x < inside.width(); ++x) {
      const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(x), static_cast<int>(y));
      // Shifts from image to output coordinates: with area.left at -10 and inside.left at 0, image
      // column 0 lands in output column 10.
      const std::size_t ox = static_cast<std::size_t>(inside.left - area.left + x);
      const std::size_t oy = static_cast<std::size_t>(inside.top - area.top + y);
      std::uint8_t* dst = &out.pixels[(oy * out.width + ox) * 4];
      dst[0] = channel(pixel, image->red_mask);
      dst[1] = channel(pixel, image->green_mask);
      dst[2] = channel(pixel, image->blue_mask);
    }
  }
  return out;
}

}  // namespace marlovent::platform::x11
