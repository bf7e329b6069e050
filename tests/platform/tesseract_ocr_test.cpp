// The build's OCR engine against Debian's tesseract command on the same
// files (same languages, same page mode), and its refusals. Skips when the
// build has no Tesseract or the Japanese and English data are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

#include "codec/png_codec.h"
#include "platform/file_ocr.h"
#include "support/process.h"
#include "support/temp_dir.h"

#ifdef MARLOVENT_HAVE_TESSERACT
#include "platform/tesseract/tesseract_ocr.h"
#endif

namespace marlovent::platform {
namespace {

namespace fs = std::filesystem;

// The fixture root comes from the build as a macro, so the tests do not depend on the working
// directory.
const fs::path kFixtures = fs::path(MARLOVENT_TEST_FIXTURES) / "ocr";

// Both languages must lie in the same folder, since the engine is given one data folder for jpn
// and eng together. A set TESSDATA_PREFIX also counts as present, and its contents are not looked
// at.
bool language_data_present() {
  for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
    if (fs::exists(fs::path(folder) / "jpn.traineddata") && fs::exists(fs::path(folder) / "eng.traineddata")) {
      return true;
    }
  }
  return std::getenv("TESSDATA_PREFIX") != nullptr;
}

class TesseractOcrTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests can use the engine
  // without asking again whether it is there.
  void SetUp() override {
    if (!file_ocr_available()) GTEST_SKIP() << "this build has no Tesseract";
    if (!language_data_present()) GTEST_SKIP() << "no jpn and eng language data";
  }

  // Writes an opaque white image: each of the four bytes of a pixel is 0xff. A failed ASSERT in
  // here returns from this helper only, and the calling test goes on.
  static void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    // The cast comes before the multiplication so that the byte count is worked out in size_t and
    // not in 32 bits.
    const std::string rgba(static_cast<std::size_t>(width) * height * 4, '\xff');
    auto png = images::encode_rgba_png(width, height, rgba);
    ASSERT_TRUE(png.has_value());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the engine opens it.
    std::ofstream(path, std::ios::binary) << *png;
  }

  test_support::TempDir dir_;
};

TEST_F(TesseractOcrTest, GivesTheTextTheCommandLineToolGives) {
  if (!fs::exists("/usr/bin/tesseract")) GTEST_SKIP() << "no tesseract command to compare with";
  const auto ocr = make_file_ocr();
  for (const char* name : {"english.png", "japanese.png"}) {
    const fs::path image = kFixtures / name;
    // Naming stdout as the output makes the command print the text, and page mode 3 is Tesseract's
    // fully automatic layout without orientation detection. The result is compared byte for byte,
    // so line ends and trailing characters count too.
    const auto cli = test_support::run_process({"/usr/bin/tesseract", image.string(), "stdout", "-l", "jpn+eng",
                                                "--psm", "3"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    const auto ours = ocr->recognize_file(image);
    ASSERT_TRUE(ours.has_value()) << name << ": " << ocr_error_message(ours.error());
    EXPECT_EQ(*ours, cli.out) << name;
  }
  // The fixtures hold these words; the comparison alone would pass on two
  // equally wrong answers.
  EXPECT_NE(ocr->recognize_file(kFixtures / "english.png").value_or("").find("Invoice 2026"), std::string::npos);
  EXPECT_NE(ocr->recognize_file(kFixtures / "japanese.png").value_or("").find("請求書"), std::string::npos);
}

TEST_F(TesseractOcrTest, AnImageWithoutTextGivesTheEmptyText) {
  // A page without text is a success with an empty string, with no stray line end or page
  // separator. Callers can thus tell it from an image that could not be read.
  const auto text = make_file_ocr()->recognize_file(kFixtures / "blank.png");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "");
}

TEST_F(TesseractOcrTest, MissingFoldersNonImagesAndLinksCannotBeRead) {
  const fs::path not_image = dir_.path() / "notes.png";
  std::ofstream(not_image) << "not an image";
  const fs::path link = dir_.path() / "link.png";
  fs::create_symlink(kFixtures / "english.png", link);
  const auto ocr = make_file_ocr();
  // The link points to a fixture that can be read directly, so it is refused for being a link and
  // not for what it leads to. The folder itself is tried as well as a missing file in it.
  for (const fs::path& path : {dir_.path() / "missing.png", dir_.path(), not_image, link}) {
    const auto text = ocr->recognize_file(path);
    ASSERT_FALSE(text.has_value()) << path;
    EXPECT_EQ(text.error(), ImageOcrError::ImageUnavailable) << path;
    EXPECT_EQ(ocr_error_message(text.error()), "OCR対象の画像を読み込めませんでした");
  }
}

#ifdef MARLOVENT_HAVE_TESSERACT
TEST_F(TesseractOcrTest, TheMaximumSidePassesAndOnePixelMoreIsTooLarge) {
  using tesseract_ocr::TESSERACT_MAX_IMAGE_SIDE;
  const auto side = static_cast<std::uint32_t>(TESSERACT_MAX_IMAGE_SIDE);
  const auto ocr = make_file_ocr();
  struct Case {
    std::uint32_t width, height;
    bool too_large;
  };
  // Width and height are each tried at the limit and one above it. The other side is only 24
  // pixels, which keeps the pixel count low, so that the limit on the side decides.
  for (const Case& c : {Case{side, 24, false}, Case{24, side, false}, Case{side + 1, 24, true},
                        Case{24, side + 1, true}}) {
    // The size is part of the name, so the four cases do not overwrite one another.
    const fs::path image = dir_.path() / ("side-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    write_png(image, c.width, c.height);
    const auto text = ocr->recognize_file(image);
    if (c.too_large) {
      ASSERT_FALSE(text.has_value()) << c.width << "x" << c.height;
      EXPECT_EQ(text.error(), ImageOcrError::ImageTooLarge);
      EXPECT_EQ(ocr_error_message(text.error()), "この画像はOCRの対応サイズを超えています");
    } else {
      EXPECT_TRUE(text.has_value()) << c.width << "x" << c.height;
    }
  }
}

TEST_F(TesseractOcrTest, TheSizeIsCheckedBeforeAnyEngineIsMade) {
  // Without language data no engine can be made; a too-large image still
  // says it is too large, a fitting one that the engine is unavailable.
  const fs::path image = dir_.path() / "wide.png";
  write_png(image, static_cast<std::uint32_t>(tesseract_ocr::TESSERACT_MAX_IMAGE_SIDE) + 1, 8);
  const fs::path small = dir_.path() / "small.png";
  write_png(small, 8, 8);
  // An empty folder given as the language data makes engine creation fail for the small image.
  // That the wide one still answers ImageTooLarge shows its size was looked at first.
  const auto empty_data = dir_.path() / "tessdata";
  fs::create_directories(empty_data);
  ::setenv("TESSDATA_PREFIX", empty_data.c_str(), 1);
  const auto too_large = tesseract_ocr::recognize_image_file_text(image);
  const auto no_engine = tesseract_ocr::recognize_image_file_text(small);
  ::unsetenv("TESSDATA_PREFIX");
  // The assertions wait until the variable is cleared: a failing ASSERT returns at once and would
  // leave the empty folder in force for later tests.
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), ImageOcrError::ImageTooLarge);
  ASSERT_FALSE(no_engine.has_value());
  EXPECT_EQ(no_engine.error(), ImageOcrError::EngineUnavailable);
}

// The CRC-32 that PNG uses, worked bit by bit from the low end, starting from all ones and
// complemented at the end. The bytes are read as unsigned char, since a sign-extended 0x89 would
// disturb the upper 24 bits.
std::uint32_t png_crc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction turns the low bit into a mask: 1 becomes 0xFFFFFFFF and applies the
    // polynomial, 0 stays 0 and leaves a plain shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores numbers with the high byte first: 30000 is 0x7530 and is written as 00 00 75 30.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// these two are joined in body first.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  put_u32(out, png_crc(body));
}

// A grey PNG whose header declares `width` x `height` but whose pixel data
// is a few bytes that never decode: whatever the engine answers beyond
// "too large" comes from trying to decode it.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  // Bit depth 8, colour type 0 for grey, then compression, filter and interlace method 0. With the
  // two sizes this makes the 13 bytes an IHDR chunk must have.
  header.append({'\x08', '\x00', '\x00', '\x00', '\x00'});
  put_chunk(out, "IHDR", header);
  // The explicit length is needed because the data holds zero bytes, at which a plain C string
  // would end.
  put_chunk(out, "IDAT", std::string("\x78\x9c\x00\x00", 4));
  put_chunk(out, "IEND", "");
  return out;
}

TEST_F(TesseractOcrTest, TheDeclaredSizeIsRefusedBeforeAnyPixelIsDecoded) {
  using tesseract_ocr::TESSERACT_MAX_IMAGE_PIXELS;
  struct Case {
    std::uint32_t width, height;
    ImageOcrError error;
  };
  const auto side = static_cast<std::uint32_t>(tesseract_ocr::TESSERACT_MAX_IMAGE_SIDE);
  static_assert(TESSERACT_MAX_IMAGE_PIXELS == 5000 * 4000);
  const auto ocr = make_file_ocr();
  // The cases separate the two limits. A square of the maximum side passes the side check but has
  // too many pixels; 5001 x 4000 is 20,004,000 pixels, over the limit of 20,000,000. Exactly 5000
  // x 4000 is let through and then fails in decoding, hence the different error.
  for (const Case& c : {Case{30000, 30000, ImageOcrError::ImageTooLarge}, Case{side + 1, 8, ImageOcrError::ImageTooLarge},
                        Case{side, side, ImageOcrError::ImageTooLarge}, Case{5001, 4000, ImageOcrError::ImageTooLarge},
                        Case{5000, 4000, ImageOcrError::ImageUnavailable}}) {
    const fs::path image = dir_.path() / ("declared-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    std::ofstream(image, std::ios::binary) << png_declaring(c.width, c.height);
    const auto text = ocr->recognize_file(image);
    ASSERT_FALSE(text.has_value()) << c.width << "x" << c.height;
    EXPECT_EQ(text.error(), c.error) << c.width << "x" << c.height;
  }
}

// The number of CPUs in a thread's Cpus_allowed_list ("0-7", "3", "0,2").
int allowed_cpus(const fs::path& status) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Cpus_allowed_list:")) continue;
    int count = 0;
    // The text after the colon begins with white space, which std::stoi skips.
    std::stringstream list(line.substr(line.find(':') + 1));
    std::string part;
    while (std::getline(list, part, ',')) {
      const auto dash = part.find('-');
      // A range counts both its ends: "0-7" gives 7 - 0 + 1 = 8, and "0,2" gives 1 + 1 = 2.
      count += dash == std::string::npos ? 1 : std::stoi(part.substr(dash + 1)) - std::stoi(part.substr(0, dash)) + 1;
    }
    return count;
  }
  // Reached when the file cannot be opened or has no such line; a real list gives at least 1.
  return -1;
}

// The engine's thread team must not change where the caller may run: pinned
// to one core, the team spun on it and a small page took minutes.
TEST_F(TesseractOcrTest, ARecognitionLeavesTheCallersCoresAsTheyWere) {
  // Linux keeps the allowed cores per thread, so the status read is that of the calling thread and
  // not of the whole process.
  const fs::path self_status = "/proc/thread-self/status";
  const int before = allowed_cpus(self_status);
  ASSERT_TRUE(make_file_ocr()->recognize_file(kFixtures / "english.png").has_value());
  EXPECT_EQ(allowed_cpus(self_status), before);
}
#endif

}  // namespace
}  // namespace marlovent::platform
