/*
 * Decodes PNG through libspng and BMP through stb into one RGBA form with 4 bytes per pixel. Both
 * decoders read the dimensions first, compare them with the limits, and only then allocate and
 * decode the pixels. Library handles and buffers sit in unique_ptrs, so each early error return
 * releases them.
 */
#include "codec/png_codec.h"

#include <spng.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include <fmt/format.h>

namespace marlovent::images {
namespace {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// Pixels returned by stb have to go back through its own free function.
struct StbDeleter {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

std::string spng_error(int code) { return fmt::format("PNG error {} ({})", code, spng_strerror(code)); }

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

core::Expected<RgbaImage, std::string> decode_png_rgba(std::string_view png, const DecodeLimits& limits) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) return std::unexpected(std::string("PNG decoder could not be created"));
  // Set before any input is read, so that the header is already judged against these sides.
  if (int rc = spng_set_image_limits(ctx.get(), limits.max_width, limits.max_height); rc != 0) {
    return std::unexpected(spng_error(rc));
  }
  // Ancillary chunks are not ours to keep; cap what the decoder buffers.
  if (int rc = spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26); rc != 0) return std::unexpected(spng_error(rc));
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size()); rc != 0) return std::unexpected(spng_error(rc));
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) return std::unexpected(spng_error(rc));
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); rc != 0) {
    return std::unexpected(spng_error(rc));
  }
  // Checked before the resize below, which would otherwise allocate whatever the header claims.
  // With the default limit, 5000 × 4000 needs exactly 80,000,000 bytes and passes; one more row
  // fails.
  if (size > limits.max_decoded_bytes) return std::unexpected(std::string("decoded image is too large"));
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(size);
  // SPNG_DECODE_TRNS turns a tRNS chunk's transparency into alpha; without it such images would
  // come out opaque.
  if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); rc != 0) {
    return std::unexpected(spng_error(rc));
  }
  return image;
}

core::Expected<RgbaImage, std::string> decode_bmp_rgba(std::string_view bmp, const DecodeLimits& limits) {
  // stb takes the length as an int, so a larger size would not survive the cast below.
  if (bmp.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(std::string("BMP data is too large"));
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bmp.data());
  const int length = static_cast<int>(bmp.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads the header without decoding pixels, which lets the limits be applied before stb
  // allocates.
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0 || width <= 0 || height <= 0) {
    return std::unexpected(std::string("BMP data cannot be read"));
  }
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  // Both sides are positive ints, so w × h × 4 stays below 2^64 and cannot wrap.
  if (w > limits.max_width || h > limits.max_height || w * h * 4 > limits.max_decoded_bytes) {
    return std::unexpected(std::string("decoded image is too large"));
  }
  // The final 4 makes stb expand its output to RGBA, while channels still reports what the file
  // holds.
  std::unique_ptr<unsigned char, StbDeleter> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4));
  if (!pixels) return std::unexpected(std::string("BMP data cannot be decoded"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.assign(reinterpret_cast<const char*>(pixels.get()), static_cast<std::size_t>(w * h * 4));
  return image;
}

// Chooses by the leading bytes alone; data with neither signature is refused without reaching a
// decoder.
core::Expected<RgbaImage, std::string> decode_image_rgba(std::string_view bytes, const DecodeLimits& limits) {
  if (bytes.starts_with(kPngSignature)) return decode_png_rgba(bytes, limits);
  if (bytes.starts_with("BM")) return decode_bmp_rgba(bytes, limits);
  return std::unexpected(std::string("unknown image format"));
}

}  // namespace marlovent::images
