/*
 * Checks which image file names are accepted and turned into paths, how RGBA pixels pass through
 * the PNG codec, and how thumbnails are sized and written. Pixels travel as a std::string of four
 * bytes each, row by row, in red, green, blue, alpha order. The thumbnail test that writes files
 * works in a temporary folder and reads the result back through the decoder, so it relies on the
 * codec behaving as the codec tests expect.
 */
#include "images/managed_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/png_codec.h"
#include "images/thumbnails.h"
#include "support/temp_dir.h"

namespace marlovent::images {
namespace {

namespace fs = std::filesystem;

// The default of 64 digits is the length a managed name needs; the cases with 63 and 65 are
// refused.
std::string hex(char c, std::size_t n = 64) { return std::string(n, c); }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison or decode in the caller.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole name has to match. Prefix and extension are case sensitive while the digits may be of
// either case. The mixed case has 22 digits plus 42 zeros, which makes 64, and the one with a
// slash is also 64 characters long, so its length is not what rules it out.
TEST(ManagedImageNames, OnlyImageHexPngNamesAreManaged) {
  struct Case {
    std::string name;
    bool managed;
  } cases[] = {
      {"image_" + hex('a') + ".png", true},
      {"image_" + hex('A') + ".png", true},
      {"image_0123456789abcdefABCDEF" + hex('0', 42) + ".png", true},
      {"image_" + hex('a', 63) + ".png", false},
      {"image_" + hex('a', 65) + ".png", false},
      {"image_" + hex('a', 63) + "g.png", false},
      {"image_" + hex('a', 62) + "/a.png", false},
      {"image_" + hex('a') + ".PNG", false},
      {"Image_" + hex('a') + ".png", false},
      {"../image_" + hex('a') + ".png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_managed_image_file_name(c.name), c.managed) << c.name;
}

TEST(ManagedImageNames, PathsAreFormedOnlyForManagedNames) {
  const fs::path folder = "/data/clipboard-images";
  const std::string name = "image_" + hex('b') + ".png";
  EXPECT_EQ(managed_image_path(folder, name), folder / name);
  EXPECT_EQ(thumbnail_path(folder, name), folder / "thumbs" / name);
  EXPECT_EQ(managed_image_path(folder, "../../etc/passwd"), std::nullopt);
  EXPECT_EQ(thumbnail_path(folder, "/abs.png"), std::nullopt);
  EXPECT_EQ(default_image_mime(), "image/png");

  test_support::TempDir dir;
  // Unlike thumbnail_path, this one looks at the disk: the same valid name gives nothing until the
  // file is there. A single byte is enough, as the content is not decoded.
  EXPECT_EQ(existing_thumbnail_path(dir.path(), name), std::nullopt);
  fs::create_directories(dir / "thumbs");
  std::ofstream(dir / "thumbs" / name) << "t";
  EXPECT_EQ(existing_thumbnail_path(dir.path(), name), dir / "thumbs" / name);
}

TEST(PngCodec, EncodingIsDeterministicAndRoundTrips) {
  std::string rgba;
  // Red runs from 0 to 150 and alpha from 0 to 200 over the six pixels, so swapped pixels, swapped
  // channels or a lost alpha would break the comparison.
  for (int i = 0; i < 3 * 2; ++i) rgba += std::string{static_cast<char>(i * 30), 'g', 'b', static_cast<char>(i * 40)};
  const auto first = encode_rgba_png(3, 2, rgba).value();
  EXPECT_EQ(encode_rgba_png(3, 2, rgba).value(), first);
  const auto decoded = decode_image_rgba(first).value();
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.pixels, rgba);
  EXPECT_FALSE(encode_rgba_png(0, 2, "").has_value());
  // One byte short of the 3 * 2 * 4 = 24 that the size calls for.
  EXPECT_FALSE(encode_rgba_png(3, 2, rgba.substr(1)).has_value());
  EXPECT_FALSE(decode_image_rgba("not an image").has_value());
  EXPECT_FALSE(decode_png_rgba(first.substr(0, first.size() / 2)).has_value());
  EXPECT_FALSE(decode_png_rgba(first, DecodeLimits{2, 2, 80'000'000}).has_value()) << "width above the limit";
}

TEST(PngCodec, BmpFilesDecodeToRgba) {
  // A 2 x 1 24-bit BMP, bottom-up, rows padded to 4 bytes: blue, then red.
  const unsigned char bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                               1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0};
  // The size has to be passed along: the fourth byte is zero, and a string built from the pointer
  // alone would end there.
  const auto decoded = decode_image_rgba(std::string(reinterpret_cast<const char*>(bmp), sizeof bmp)).value();
  EXPECT_EQ(decoded.width, 2u);
  EXPECT_EQ(decoded.height, 1u);
  // BMP stores blue, green, red, so 255, 0, 0 becomes 00 00 ff and gets an alpha of ff, which the
  // file does not carry.
  EXPECT_EQ(decoded.pixels, std::string("\x00\x00\xff\xff\xff\x00\x00\xff", 8));
}

// The box is 360 x 240 and the tighter side sets the scale. 100 x 1000 shrinks by 0.24 to 24 x
// 240, 361 x 240 gives a height of 239.3 that becomes 239, and 10000 x 1 would be 0.036 high but
// is kept at 1.
TEST(Thumbnails, FitIntoTheBoxWithoutEverGrowing) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {
      {720, 100, 360, 50}, {100, 1000, 24, 240}, {10'000, 1, 360, 1}, {360, 240, 360, 240},
      {200, 100, 200, 100}, {1, 10'000, 1, 240}, {361, 240, 360, 239},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

TEST(Thumbnails, ASavedImageGetsOneThumbnailWhichIsNeverRewritten) {
  test_support::TempDir dir;
  const std::string name = "image_" + hex('c') + ".png";
  std::string rgba;
  for (int i = 0; i < 720 * 100; ++i) rgba += "\x10\x20\x30\xff";
  auto written = create_thumbnail_for_saved_image(dir.path(), name, 720, 100, rgba);
  // Two levels: the outer value says that nothing failed, the inner one that there is a thumbnail.
  ASSERT_TRUE(written.has_value() && written->has_value());
  const auto thumb = decode_png_rgba(slurp(**written)).value();
  EXPECT_EQ(thumb.width, 360u);
  EXPECT_EQ(thumb.height, 50u);
  EXPECT_EQ(thumb.pixels.substr(0, 4), "\x10\x20\x30\xff") << "a flat colour stays flat";
  // Replaces the thumbnail with a marker. The second call must return the same path and leave the
  // marker alone, which a rewrite would not.
  std::ofstream(**written, std::ios::trunc) << "kept";
  EXPECT_EQ(create_thumbnail_for_saved_image(dir.path(), name, 720, 100, rgba).value(), **written);
  EXPECT_EQ(slurp(**written), "kept");

  const std::string other = "image_" + hex('d') + ".png";
  // From here on the calls succeed but yield no thumbnail: for pixels 8 bytes short, for an
  // unmanaged name, and for a width of 2^33, which does not fit in 32 bits.
  EXPECT_EQ(create_thumbnail_for_saved_image(dir.path(), other, 720, 100, rgba.substr(8)).value(), std::nullopt);
  EXPECT_EQ(create_thumbnail_for_saved_image(dir.path(), "x.png", 720, 100, rgba).value(), std::nullopt);
  EXPECT_EQ(create_thumbnail_for_saved_image(dir.path(), other, std::uint64_t{1} << 33, 1, rgba).value(),
            std::nullopt);
}

}  // namespace
}  // namespace marlovent::images
