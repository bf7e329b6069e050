/*
 * Converts between top-down RGBA pixels and bitmap blocks held in memory. Both writers check the
 * pixel buffer through image_size_field, then emit a header followed by the flipped rows. Reading
 * goes the other way: a block gets a file header computed from its own fields, so the BMP file
 * decoder can take it, and the result is checked against the clipboard limits. The byte helpers
 * work in little-endian order and check no bounds, so their callers must check sizes first.
 */
#include "codec/clipboard_image.h"

#include <limits>

#include "codec/png_codec.h"

namespace marlovent::codec {

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Starts at the highest byte, so the bytes 28 00 00 00 give 40. The cast to unsigned char keeps
// bytes from 0x80 up from sign-extending into the higher bits.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Rows from the bottom, each pixel blue, green, red, alpha.
void append_bottom_up_bgra(std::string& out, const ClipboardImage& image) {
  // Reads width × height × 4 bytes without a check; callers must have passed image_size_field
  // first.
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  out.reserve(out.size() + row_bytes * image.height);
  // The test comes before the decrement, so the unsigned counter visits height - 1 down to 0 and a
  // zero height runs no pass.
  for (std::uint32_t row = image.height; row-- > 0;) {
    const char* src = image.rgba.data() + row_bytes * row;
    for (std::uint32_t x = 0; x < image.width; ++x, src += 4) {
      out.push_back(src[2]);
      out.push_back(src[1]);
      out.push_back(src[0]);
      out.push_back(src[3]);
    }
  }
}

// The headers hold the pixel byte count in 32 bits and each side as a signed 32-bit number, so
// larger images give none. For example, 32768 × 32768 needs 4294967296 bytes, one more than the
// field can hold.
std::optional<std::uint32_t> image_size_field(const ClipboardImage& image) {
  const auto bytes = rgba_byte_count(image);
  if (!bytes || *bytes > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (image.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      image.height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*bytes);
}

// Writes exactly 40 bytes: three 4-byte fields, two 2-byte fields and six more 4-byte fields. The
// longer V5 header begins with the same fields, so both writers share them and differ in the
// stated size and compression.
void put_info_fields(std::string& out, std::uint32_t header_size, const ClipboardImage& image,
                     std::uint32_t compression, std::uint32_t size_image) {
  put_u32(out, header_size);
  put_u32(out, image.width);
  put_u32(out, image.height);  // positive: bottom-up rows
  put_u16(out, 1);             // planes
  put_u16(out, 32);            // bits per pixel
  put_u32(out, compression);
  put_u32(out, size_image);
  put_u32(out, 0);  // x pixels per metre
  put_u32(out, 0);  // y pixels per metre
  put_u32(out, 0);  // colours used
  put_u32(out, 0);  // colours important
}

}  // namespace

std::optional<std::uint64_t> rgba_byte_count(const ClipboardImage& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;  // u32 × u32 fits
  // Two 32-bit sides cannot overflow the product, but the factor of 4 can, so this is tested
  // before multiplying. A zero side with an empty buffer counts as valid and yields 0, not none.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return std::nullopt;
  if (image.rgba.size() != pixels * 4) return std::nullopt;
  return pixels * 4;
}

std::optional<std::string> dib_block(const ClipboardImage& image) {
  const auto size_image = image_size_field(image);
  if (!size_image) return std::nullopt;
  std::string out;
  put_info_fields(out, kInfoHeaderSize, image, kBiRgb, *size_image);
  append_bottom_up_bgra(out, image);
  return out;
}

std::optional<std::string> dibv5_block(const ClipboardImage& image) {
  const auto size_image = image_size_field(image);
  if (!size_image) return std::nullopt;
  std::string out;
  put_info_fields(out, kV5HeaderSize, image, kBiBitfields, *size_image);
  // Read as a little-endian number, a pixel's bytes blue, green, red, alpha put red in bits 16 to
  // 23, which is what these masks state. They must change together with the byte order in
  // append_bottom_up_bgra.
  put_u32(out, 0x00FF0000);  // red mask
  put_u32(out, 0x0000FF00);  // green mask
  put_u32(out, 0x000000FF);  // blue mask
  put_u32(out, 0xFF000000);  // alpha mask
  put_u32(out, kLcsSrgb);
  // The fields have to add up to the declared 124 bytes: 40 shared, 16 of masks, 4 for the colour
  // space, 36, 12, and 16 for the last four.
  out.append(36, '\0');  // end points (unused with sRGB)
  out.append(12, '\0');  // gamma red, green, blue
  put_u32(out, kLcsGmImages);
  put_u32(out, 0);  // profile data
  put_u32(out, 0);  // profile size
  put_u32(out, 0);  // reserved
  append_bottom_up_bgra(out, image);
  return out;
}

std::optional<std::string> bmp_file_from_dib(std::string_view dib) {
  // The fixed fields read below end at byte 36, so this check has to come before the first read.
  if (dib.size() < kInfoHeaderSize) return std::nullopt;
  const std::uint32_t header_size = u32_at(dib, 0);
  if (header_size < kInfoHeaderSize || header_size > dib.size()) return std::nullopt;
  const std::uint16_t bit_count = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  const std::uint32_t colours_used = u32_at(dib, 32);
  std::uint64_t pixel_offset = header_size;
  // A plain info header is followed by its masks; larger headers hold them.
  if (header_size == kInfoHeaderSize && compression == kBiBitfields) pixel_offset += 12;
  if (header_size == kInfoHeaderSize && compression == kBiAlphaBitfields) pixel_offset += 16;
  // A colour table entry takes 4 bytes. With no count given, depths up to 8 bits mean a full
  // table: an 8-bit image with a 40-byte header has its pixels at 40 + 256 × 4 = 1064, or 1078 in
  // the file.
  if (colours_used != 0) {
    pixel_offset += std::uint64_t{colours_used} * 4;
  } else if (bit_count <= 8) {
    pixel_offset += (std::uint64_t{1} << bit_count) * 4;
  }
  // The sum is kept in 64 bits, so a huge colour count cannot wrap round and pass this test.
  if (pixel_offset > dib.size()) return std::nullopt;
  const std::uint64_t file_size = kFileHeaderSize + std::uint64_t{dib.size()};
  if (file_size > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  std::string file;
  file.reserve(static_cast<std::size_t>(file_size));
  file += "BM";
  put_u32(file, static_cast<std::uint32_t>(file_size));
  put_u32(file, 0);  // reserved
  put_u32(file, static_cast<std::uint32_t>(kFileHeaderSize + pixel_offset));
  file.append(dib);
  return file;
}

std::optional<std::string> dib_from_bmp_file(std::string_view bmp) {
  if (bmp.size() < kFileHeaderSize + kInfoHeaderSize || !bmp.starts_with("BM")) return std::nullopt;
  return std::string(bmp.substr(kFileHeaderSize));
}

core::Expected<ClipboardImage, std::string> decode_dib_block(std::string_view dib) {
  auto file = bmp_file_from_dib(dib);
  if (!file) return std::unexpected(std::string("bitmap header is invalid"));
  images::DecodeLimits limits;
  // Passed to the decoder so that an oversized image is refused before its pixels are allocated;
  // the pixel count is checked again on the result.
  limits.max_decoded_bytes = CLIPBOARD_IMAGE_MAX_DECODED_BYTES;
  auto decoded = images::decode_bmp_rgba(*file, limits);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (std::uint64_t{decoded->width} * decoded->height > CLIPBOARD_IMAGE_MAX_PIXELS) {
    return std::unexpected(std::string("bitmap has too many pixels"));
  }
  return ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)};
}

}  // namespace marlovent::codec
