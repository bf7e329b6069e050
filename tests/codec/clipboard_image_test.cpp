/*
 * Checks the conversions between a top-down RGBA image and the Windows bitmap forms: a DIB with a
 * 40-byte header, one with the 124-byte V5 header, and a BMP file around such a block. One 3 × 2
 * sample feeds the encoders. The plain DIB is compared with bytes written out by hand, while the
 * V5 block is checked by a few header fields and by decoding it back to the sample.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/clipboard_image.h"

namespace marlovent::codec {
namespace {

// 3 × 2: top row red, green, blue; bottom row three greys, alpha varied.
ClipboardImage three_by_two() {
  // The length, 3 × 2 × 4 = 24, has to be passed because the pixels contain zero bytes; without it
  // the string would end after the first FF.
  return ClipboardImage{3, 2,
                        std::string("\xFF\x00\x00\xFF"
                                    "\x00\xFF\x00\x80"
                                    "\x00\x00\xFF\x01"
                                    "\x10\x10\x10\xFF"
                                    "\x20\x20\x20\xFF"
                                    "\x30\x30\x30\x00",
                                    24)};
}

// Reads four bytes as a little-endian number, highest byte first: 28 00 00 00 gives 40. The cast
// to unsigned char keeps a byte such as FF from being sign-extended over the bytes already
// gathered.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(DibBlock, IsAnInfoHeaderAndBottomUpBgraWithAlphaKept) {
  const auto dib = dib_block(three_by_two());
  ASSERT_TRUE(dib.has_value());
  ASSERT_EQ(dib->size(), 40u + 24u);
  EXPECT_EQ(u32_at(*dib, 0), 40u);
  EXPECT_EQ(u32_at(*dib, 4), 3u);
  EXPECT_EQ(u32_at(*dib, 8), 2u) << "positive height: rows bottom-up";
  EXPECT_EQ(dib->substr(12, 4), std::string("\x01\x00\x20\x00", 4)) << "one plane, 32 bits";
  EXPECT_EQ(u32_at(*dib, 16), 0u) << "BI_RGB";
  EXPECT_EQ(u32_at(*dib, 20), 24u);
  EXPECT_EQ(dib->substr(24, 16), std::string(16, '\0'));
  EXPECT_EQ(dib->substr(40, 12), std::string("\x10\x10\x10\xFF\x20\x20\x20\xFF\x30\x30\x30\x00", 12))
      << "the image's bottom row comes first";
  EXPECT_EQ(dib->substr(52, 12), std::string("\x00\x00\xFF\xFF\x00\xFF\x00\x80\xFF\x00\x00\x01", 12))
      << "blue, green, red, alpha";
}

TEST(DibBlock, RefusesPixelsThatDoNotFitTheSize) {
  ClipboardImage image = three_by_two();
  // Leaves 23 bytes where 3 × 2 pixels need 24.
  image.rgba.pop_back();
  EXPECT_EQ(dib_block(image), std::nullopt);
  EXPECT_EQ(dibv5_block(image), std::nullopt);
}

TEST(DibV5Block, DecodesBackToTheSamePixels) {
  const auto block = dibv5_block(three_by_two());
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(u32_at(*block, 0), 124u);
  EXPECT_EQ(u32_at(*block, 16), 3u) << "BI_BITFIELDS";
  EXPECT_EQ(u32_at(*block, 52), 0xFF000000u) << "alpha mask";
  EXPECT_EQ(block->size(), 124u + 24u);
  auto decoded = decode_dib_block(*block);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, three_by_two());
}

TEST(DibDecode, RefusesBrokenHeaders) {
  EXPECT_FALSE(decode_dib_block("").has_value());
  EXPECT_FALSE(decode_dib_block(std::string(40, '\0')).has_value()) << "header size 0";
  std::string huge_palette(40, '\0');
  huge_palette[0] = 40;
  huge_palette[14] = 8;  // 8 bits: a 1 KiB palette that is not there
  EXPECT_FALSE(decode_dib_block(huge_palette).has_value());
}

TEST(BmpFile, WrapsAndUnwrapsABlock) {
  const auto block = dibv5_block(three_by_two());
  ASSERT_TRUE(block.has_value());
  const auto file = bmp_file_from_dib(*block);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->substr(0, 2), "BM");
  EXPECT_EQ(u32_at(*file, 2), 14u + block->size());
  EXPECT_EQ(u32_at(*file, 10), 14u + 124u) << "pixels right after the V5 header";
  EXPECT_EQ(dib_from_bmp_file(*file), block);
  // Only the two signature bytes differ from the file unwrapped above, so the refusal must come
  // from them.
  EXPECT_EQ(dib_from_bmp_file("XX" + file->substr(2)), std::nullopt);
}

}  // namespace
}  // namespace marlovent::codec
