#pragma once

// 8-bit RGBA PNG encoding (zlib, png_encode.cpp) and decoding (libspng), and
// BMP decoding (stb).
// No file-system access; errors are the library's words.

#include <cstdint>
#include "core/expected.h"
#include <span>
#include <string>
#include <string_view>

namespace marlovent::images {

// Decoded pixels: 4 bytes per pixel, rows from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;  // width * height * 4 bytes
};

// Limits of decoding untrusted files.
struct DecodeLimits {
  std::uint32_t max_width = 20'000'000;
  std::uint32_t max_height = 20'000'000;
  std::uint64_t max_decoded_bytes = 80'000'000;
};

// Deterministic: the same pixels always give the same bytes, whatever the
// machine's number of cores.
core::Expected<std::string, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                        std::string_view rgba);

core::Expected<RgbaImage, std::string> decode_png_rgba(std::string_view png, const DecodeLimits& limits = {});
core::Expected<RgbaImage, std::string> decode_bmp_rgba(std::string_view bmp, const DecodeLimits& limits = {});
// PNG or BMP, by signature.
core::Expected<RgbaImage, std::string> decode_image_rgba(std::string_view bytes, const DecodeLimits& limits = {});

}  // namespace marlovent::images
