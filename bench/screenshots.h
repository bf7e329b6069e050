#pragma once

// Screenshots for the image benchmarks, and the peak memory a step adds.
//
// MARLOVENT_BENCH_SCREENSHOT_4K and MARLOVENT_BENCH_SCREENSHOT_20MP may name
// PNG files of real screenshots (bench/png_figures.py passes them); without
// them a made-up screen of the same size stands in.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/png_codec.h"

namespace marlovent::bench {

struct Screenshot {
  std::string png;  // the file, when one was named
  images::RgbaImage image;
  std::string source;
};

// Flat areas, gradients and lines of text-like detail.
inline images::RgbaImage made_up_screen(std::uint32_t width, std::uint32_t height) {
  images::RgbaImage image{width, height, std::string(std::size_t{width} * height * 4, '\0')};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      char* px = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      const bool text = (y % 24) < 14 && (x * 7 + y * 3) % 11 < 4 && x % 900 < 600;
      px[0] = static_cast<char>(text ? 0x20 : x * 255 / width);
      px[1] = static_cast<char>(text ? 0x20 : y * 255 / height);
      px[2] = static_cast<char>(text ? 0x20 : ((x / 40 + y / 40) % 2 == 0 ? 0x30 : 0xC0));
      px[3] = '\xFF';
    }
  }
  return image;
}

// Size 0: 3840 × 2160; 1: 5472 × 3648 (20 megapixels).
inline const Screenshot& screenshot(int size) {
  static Screenshot shots[2];
  Screenshot& shot = shots[size];
  if (!shot.image.pixels.empty()) return shot;
  const char* named = std::getenv(size == 0 ? "MARLOVENT_BENCH_SCREENSHOT_4K" : "MARLOVENT_BENCH_SCREENSHOT_20MP");
  if (named != nullptr && *named != '\0') {
    std::ifstream in(named, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    shot.png = bytes.str();
    if (auto decoded = images::decode_png_rgba(shot.png)) {
      shot.image = std::move(*decoded);
      shot.source = named;
      return shot;
    }
  }
  shot.image = size == 0 ? made_up_screen(3840, 2160) : made_up_screen(5472, 3648);
  shot.png = images::encode_rgba_png(shot.image.width, shot.image.height, shot.image.pixels).value();
  shot.source = "made-up screen";
  return shot;
}

inline long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// Resets the kernel's peak of resident memory to what is resident now, so
// the peak after a step is what the step added on top.
class PeakWatch {
 public:
  PeakWatch() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_kb_ = status_kb("VmRSS");
  }
  double added_mb() const { return static_cast<double>(status_kb("VmHWM") - start_kb_) / 1024.0; }

 private:
  long start_kb_;
};

}  // namespace marlovent::bench
