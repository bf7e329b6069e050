#pragma once

// The clipboard's image in the form the capture and output code use, and
// the device-independent bitmap blocks it travels in besides PNG.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::codec {

// 4 bytes per pixel in RGBA order, rows from the top.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

// Limits for pixels that come from another program.
inline constexpr std::uint64_t CLIPBOARD_IMAGE_MAX_PIXELS = 20'000'000;
inline constexpr std::uint64_t CLIPBOARD_IMAGE_MAX_DECODED_BYTES = 80'000'000;

// width × height × 4, none when that overflows or the pixels do not match.
std::optional<std::uint64_t> rgba_byte_count(const ClipboardImage& image);

// BITMAPINFOHEADER (40 bytes) and bottom-up BGRA rows, alpha kept: the
// CF_DIB form a drag offers. None when the pixels do not fit the size.
std::optional<std::string> dib_block(const ClipboardImage& image);
// BITMAPV5HEADER (124 bytes, BI_BITFIELDS with an alpha mask, sRGB) and
// bottom-up BGRA rows: the CF_DIBV5 form of a clipboard write.
std::optional<std::string> dibv5_block(const ClipboardImage& image);

// A BMP file of a CF_DIB/CF_DIBV5 block: the 14-byte file header in front,
// its pixel offset past the header, masks and colour table. None when the
// header does not say where the pixels are.
std::optional<std::string> bmp_file_from_dib(std::string_view dib);
// The block inside a BMP file: everything after its file header.
std::optional<std::string> dib_from_bmp_file(std::string_view bmp);

// Any CF_DIB/CF_DIBV5 block the BMP decoder understands, within the limits.
core::Expected<ClipboardImage, std::string> decode_dib_block(std::string_view dib);

}  // namespace marlovent::codec
