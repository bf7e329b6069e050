/*
 * Encodes generated RGBA pixels to PNG and checks the result with two readers: the program's own
 * decoder and a Python script. Each case is encoded, decoded in process and written to a temporary
 * file, while the SHA-256 of its source pixels is kept. The script then runs once over all files,
 * and its output lines are matched to the cases by position, so files, digests and cases must stay
 * in the same order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/png_codec.h"
#include "core/json.h"
#include "core/sha256.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::images {
namespace {

enum class Kind { Opaque, Alpha, Noise, Screen };

// Pixels of a kind: flat opaque colour, every alpha value, noise (which
// deflate cannot shorten), or a screenshot-like mix of flat areas, gradients
// and text-like detail.
std::string pixels_of(Kind kind, std::uint32_t width, std::uint32_t height) {
  std::string rgba(std::size_t{width} * height * 4, '\0');
  // The seed depends on the size alone, so a case produces the same pixels on every run. The
  // arithmetic is unsigned and may wrap.
  std::uint32_t seed = width * 2654435761u ^ height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The row offset is widened to size_t before multiplying, so it cannot wrap at 32 bits.
      unsigned char* px = reinterpret_cast<unsigned char*>(rgba.data()) + (std::size_t{y} * width + x) * 4;
      seed = seed * 1664525u + 1013904223u;
      switch (kind) {
        case Kind::Opaque:
          px[0] = 0x2D, px[1] = 0x4A, px[2] = 0x6B, px[3] = 0xFF;
          break;
        case Kind::Alpha:
          px[0] = static_cast<unsigned char>(x * 7), px[1] = static_cast<unsigned char>(y * 3);
          // Alpha is the pixel's index cut to one byte: 3 × 2 gives 0 to 5, a single pixel gives 0
          // (fully transparent), and 256 pixels or more run through every value.
          px[2] = static_cast<unsigned char>(x ^ y), px[3] = static_cast<unsigned char>(x + y * width);
          break;
        case Kind::Noise:
          px[0] = static_cast<unsigned char>(seed >> 24), px[1] = static_cast<unsigned char>(seed >> 16);
          px[2] = static_cast<unsigned char>(seed >> 8), px[3] = static_cast<unsigned char>(seed);
          break;
        case Kind::Screen: {
          // Text pixels lie in cells 3 wide and 5 high, on one cell diagonal in seven; there the
          // top four seed bits pick about 6 pixels in 16.
          const bool text = (x / 3 + y / 5) % 7 == 0 && (seed >> 28) < 6;
          px[0] = text ? 0x10 : static_cast<unsigned char>(x * 255 / width);
          px[1] = text ? 0x10 : static_cast<unsigned char>(y * 255 / height);
          px[2] = text ? 0x10 : ((x / 40 + y / 40) % 2 == 0 ? 0x30 : 0xC0);
          px[3] = 0xFF;
          break;
        }
      }
    }
  }
  return rgba;
}

// Sizes are chosen against the band size: 262'145 pixels × 4 bytes make a row of 1,048,580 bytes,
// four more than 1 MiB.
struct Case {
  const char* what;
  Kind kind;
  std::uint32_t width;
  std::uint32_t height;
};

// Rows are deflated in bands of about 1 MiB, each primed with the 32 KiB
// before it: the larger cases cross band edges with windows of one row,
// of a few rows and of thousands of rows.
const Case kCases[] = {
    {"1 x 1 opaque", Kind::Opaque, 1, 1},
    {"1 x 1 transparent", Kind::Alpha, 1, 1},
    {"3 x 2 alpha", Kind::Alpha, 3, 2},
    {"odd width noise", Kind::Noise, 333, 7},
    {"odd width screen", Kind::Screen, 1021, 301},
    {"wide rows, two bands", Kind::Screen, 4099, 70},
    {"rows wider than a band", Kind::Noise, 262'145, 2},
    {"one column, two bands", Kind::Alpha, 1, 300'000},
    {"flat, three bands", Kind::Opaque, 1200, 500},
};

std::filesystem::path png_check() {
  return std::filesystem::path(MARLOVENT_TEST_FIXTURES).parent_path() / "oracles" / "png_check.py";
}

TEST(PngEncode, DecodesBackToTheSamePixelsHereAndInAnIndependentReader) {
  test_support::TempDir dir;
  std::vector<std::string> argv = {"/usr/bin/python3", png_check().string()};
  std::vector<std::string> digests;
  for (const auto& c : kCases) {
    const std::string rgba = pixels_of(c.kind, c.width, c.height);
    auto png = encode_rgba_png(c.width, c.height, rgba);
    ASSERT_TRUE(png.has_value()) << c.what << ": " << png.error();
    // Encoding twice must give identical bytes, so the output may depend on nothing but the size
    // and pixels.
    EXPECT_EQ(encode_rgba_png(c.width, c.height, rgba).value(), *png) << c.what << ": the same pixels, other bytes";
    DecodeLimits limits;
    // The limit equals the decoded size exactly, so the decoder must accept an image that just
    // reaches it.
    limits.max_decoded_bytes = rgba.size();
    auto decoded = decode_png_rgba(*png, limits);
    ASSERT_TRUE(decoded.has_value()) << c.what << ": " << decoded.error();
    EXPECT_EQ(decoded->width, c.width) << c.what;
    EXPECT_EQ(decoded->height, c.height) << c.what;
    EXPECT_TRUE(decoded->pixels == rgba) << c.what << ": the pixels came back changed";
    // The argument list already holds two entries, so the files are named 2.png, 3.png and so on,
    // without repeats.
    const auto path = dir / (std::to_string(argv.size()) + ".png");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(path, std::ios::binary) << *png;
    argv.push_back(path.string());
    digests.push_back(core::sha256_hex(rgba));
  }
  const auto checked = test_support::run_process(argv);
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  // The script prints one JSON line per file; this marks where the next unread line starts.
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::size_t end = checked.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "no answer for " << kCases[i].what;
    const auto line = core::parse_json(checked.out.substr(at, end - at));
    ASSERT_TRUE(line.has_value()) << kCases[i].what;
    EXPECT_EQ((*line)["width"], kCases[i].width) << kCases[i].what;
    EXPECT_EQ((*line)["height"], kCases[i].height) << kCases[i].what;
    EXPECT_EQ((*line)["colour_type"], 6) << kCases[i].what << ": an 8-bit RGBA file";
    EXPECT_EQ((*line)["rgba_sha256"], digests[i]) << kCases[i].what;
    at = end + 1;
  }
}

TEST(PngEncode, RefusesPixelsThatDoNotFitTheSize) {
  const std::string rgba = pixels_of(Kind::Alpha, 3, 2);
  // For a zero width or height the empty string is exactly the right length, so the refusal must
  // come from the size itself.
  EXPECT_FALSE(encode_rgba_png(0, 2, "").has_value());
  EXPECT_FALSE(encode_rgba_png(3, 0, "").has_value());
  // Six pixels need 24 bytes; these two calls pass 23 and 28.
  EXPECT_FALSE(encode_rgba_png(3, 2, rgba.substr(1)).has_value());
  EXPECT_FALSE(encode_rgba_png(3, 2, rgba + "....").has_value());
}

}  // namespace
}  // namespace marlovent::images
