/*
 * Draws a 32 x 32 RGBA icon in code and serves it raw or as PNG. draw visits the pixels row by
 * row, and pixel picks each colour from integer box tests and inside_base. Both public functions
 * build their string once, on first use, and return a reference to that static; the PNG is encoded
 * from the raw bytes, so asking for it first also draws them.
 */
#include "host_api/window_icon.h"

#include "codec/png_codec.h"

namespace marlovent::host {
namespace {

struct Colour {
  std::uint8_t r, g, b, a;
};

constexpr Colour kBase{47, 93, 80, 255};
constexpr Colour kSheet{246, 244, 239, 255};
constexpr Colour kClip{217, 164, 65, 255};

constexpr int kSize = static_cast<int>(kWindowIconSize);
constexpr int kRadius = 7;

// Inside the rounded square that fills the icon but for a one-pixel margin.
bool inside_base(int x, int y) {
  constexpr int lo = 1;
  constexpr int hi = kSize - 2;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  // Clamps the point to the square of corner centres, 8 to 23, so both dx and dy are nonzero only
  // in the corners. At (3, 3) the sum is 25 + 25 = 50, over 49 and outside; (3, 4) gives 41 and is
  // inside.
  const int cx = x < lo + kRadius ? lo + kRadius : (x > hi - kRadius ? hi - kRadius : x);
  const int cy = y < lo + kRadius ? lo + kRadius : (y > hi - kRadius ? hi - kRadius : y);
  const int dx = x - cx;
  const int dy = y - cy;
  return dx * dx + dy * dy <= kRadius * kRadius;
}

bool in_box(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

// A clipboard: the sheet with three lines of text and the clip on top.
Colour pixel(int x, int y) {
  // Tested before the sheet, which it overlaps in rows 8 and 9; the first match wins.
  if (in_box(x, y, 12, 5, 19, 9)) return kClip;
  if (in_box(x, y, 9, 8, 22, 25)) {
    const bool line = (y == 13 || y == 17 || y == 21) && x >= 11 && x <= (y == 21 ? 17 : 20);
    return line ? kBase : kSheet;
  }
  if (inside_base(x, y)) return kBase;
  return Colour{0, 0, 0, 0};
}

std::string draw() {
  std::string out;
  out.reserve(static_cast<std::size_t>(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const Colour c = pixel(x, y);
      out.push_back(static_cast<char>(c.r));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.b));
      out.push_back(static_cast<char>(c.a));
    }
  }
  return out;
}

}  // namespace

const std::string& default_window_icon_rgba() {
  static const std::string pixels = draw();
  return pixels;
}

const std::string& default_window_icon_png() {
  static const std::string png = [] {
    auto encoded = images::encode_rgba_png(kWindowIconSize, kWindowIconSize, default_window_icon_rgba());
    return encoded ? std::move(*encoded) : std::string();
  }();
  return png;
}

}  // namespace marlovent::host
