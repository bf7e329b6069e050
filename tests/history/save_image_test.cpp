/*
 * Checks the path of a copied image from raw RGBA pixels to a PNG named by its own hash, a
 * thumbnail of the same name and a database row. The saves go through the repository, then the
 * tests look at both the image directory and the table, since the two have to agree. A failed save
 * must take back the files it wrote but leave files that were there before. The last test covers
 * the scope guard that deletes a file unless it is released.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/sha256.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"
#include "codec/png_codec.h"

namespace marlovent::history {
namespace {

namespace fs = std::filesystem;
using storage::ClipboardRepositoryError;

// Builds four bytes per pixel: red, green, blue and a full alpha. Values wrap at 256. With seed 1
// the first two pixels are 1, 0, 255, 255 and 41, 7, 254, 255. The seed enters only the red byte,
// so two seeds give images of equal size that differ in colour alone.
std::string pixels(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  std::string out;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    out.push_back(static_cast<char>(seed + i * 40));
    out.push_back(static_cast<char>(i * 7));
    out.push_back(static_cast<char>(255 - i));
    out.push_back(static_cast<char>(255));
  }
  return out;
}

class SaveImageTest : public test_support::StoreTest {
 protected:
  // Hands back the result unopened, so that tests can also look at the error of a failed save.
  storage::RepositoryResult<SaveOutcome> save(std::uint64_t w, std::uint64_t h, std::string_view rgba,
                                              std::string_view at = "2026-01-01T00:00:00.000Z") {
    return save_image(repo(), w, h, rgba, std::string("Paint.exe"), at);
  }
  // Looks only at the top level, so thumbnails in the "thumbs" directory are not counted. The
  // directory may not exist before the first save, and iterating a missing one would throw.
  std::vector<fs::path> image_files() {
    std::vector<fs::path> out;
    if (!fs::exists(images_dir())) return out;
    for (const auto& entry : fs::directory_iterator(images_dir())) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    return out;
  }
};

TEST_F(SaveImageTest, ATwoByTwoImageIsStoredUnderTheHashOfItsPng) {
  const std::string rgba = pixels(2, 2, 1);
  ASSERT_EQ(save(2, 2, rgba).value(), SaveOutcome::Saved);
  const auto files = image_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string bytes = read_file(files[0]);
  // "image_" has 6 characters, the hex hash 64 and ".png" 4, which makes 74.
  ASSERT_EQ(name.size(), 74u);
  EXPECT_EQ(name, "image_" + core::sha256_hex(bytes) + ".png");
  EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
  const auto decoded = images::decode_png_rgba(bytes).value();
  EXPECT_EQ(decoded.pixels, rgba) << "the stored file holds the copied pixels";
  EXPECT_TRUE(fs::is_regular_file(images_dir() / "thumbs" / name));
  // The content column is empty for an image, hence the leading bar in the expected row. The row's
  // hash is the one in the file name, taken from offset 6.
  EXPECT_EQ(query("SELECT content, content_hash, item_kind, image_file_name, image_mime, image_width, "
                  "image_height, image_byte_size, source_app_key FROM clipboard_items"),
            (std::vector<std::string>{"|image:" + name.substr(6, 64) + "|image|" + name + "|image/png|2|2|" +
                                      std::to_string(bytes.size()) + "|paint"}));
  struct stat info {};
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  // Only the owner may read or write the stored image.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SaveImageTest, TheSameImageAgainWritesNoFileAndRefreshesTheRow) {
  const std::string rgba = pixels(2, 2, 1);
  ASSERT_EQ(save(2, 2, rgba, "2026-01-01T00:00:00.000Z").value(), SaveOutcome::Saved);
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = 'p'").has_value());
  const fs::path file = image_files().at(0);
  const fs::path thumb = images_dir() / "thumbs" / file.filename();
  // Marks both files so a rewrite would show.
  write_file(file, "marker");
  write_file(thumb, "thumb marker");
  ASSERT_EQ(save(2, 2, rgba, "2026-01-05T00:00:00.000Z").value(), SaveOutcome::Saved);
  EXPECT_EQ(read_file(file), "marker");
  EXPECT_EQ(read_file(thumb), "thumb marker");
  // The second save moves the copy time alone; the creation time and the pin survive.
  EXPECT_EQ(query("SELECT created_at, last_copied_at, pinned_at FROM clipboard_items"),
            (std::vector<std::string>{"2026-01-01T00:00:00.000Z|2026-01-05T00:00:00.000Z|p"}));
  // Any other pixel is another image.
  ASSERT_EQ(save(2, 2, pixels(2, 2, 2)).value(), SaveOutcome::Saved);
  EXPECT_EQ(image_files().size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 2);
}

TEST_F(SaveImageTest, SizesOutsideTheGateAreIgnoredBeforeEncoding) {
  // A 2 by 2 image needs 16 bytes, so 15 are refused. The two largest cases carry no bytes on
  // purpose: 2^32 times 2^32 wraps to 0 in 64 bits, and 2^62 pixels times 4 bytes wraps to 0 as
  // well, so an unchecked product would match the empty buffer.
  struct Case {
    std::uint64_t width, height;
    std::size_t bytes;
  } cases[] = {
      {0, 5, 0},
      {5, 0, 0},
      {2, 2, 15},
      {5000, 4001, 0},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0},  // overflows 64 bits
      {std::uint64_t{1} << 31, std::uint64_t{1} << 31, 0},  // 2^62 pixels
  };
  for (const auto& c : cases) {
    const std::string rgba(c.bytes, '\x7f');
    EXPECT_EQ(save(c.width, c.height, rgba).value(), SaveOutcome::Ignored) << c.width << "x" << c.height;
  }
  // Even the directory is missing, so a refused image leaves no trace on disk.
  EXPECT_FALSE(fs::exists(images_dir()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

TEST_F(SaveImageTest, AFailedUpsertRemovesOnlyWhatThisCallWrote) {
  // The trigger makes the insert of the image row fail, so the save has to end without leaving
  // files behind.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse_images BEFORE INSERT ON clipboard_items "
                        "WHEN NEW.item_kind = 'image' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .has_value());
  auto failed = save(2, 2, pixels(2, 2, 9));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ClipboardRepositoryError::Kind::Database);
  EXPECT_TRUE(image_files().empty());
  EXPECT_TRUE(!fs::exists(images_dir() / "thumbs") || fs::is_empty(images_dir() / "thumbs"));

  // A file that was there before the call stays.
  ASSERT_TRUE(db().exec("DROP TRIGGER refuse_images").has_value());
  ASSERT_EQ(save(2, 2, pixels(2, 2, 9)).value(), SaveOutcome::Saved);
  const fs::path file = image_files().at(0);
  // Deleting the rows by SQL leaves the files in place. The next save finds them already there,
  // fails at the insert, and must not delete what it did not write.
  ASSERT_TRUE(db().exec("DELETE FROM clipboard_items; CREATE TRIGGER refuse_images BEFORE INSERT ON "
                        "clipboard_items BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .has_value());
  ASSERT_FALSE(save(2, 2, pixels(2, 2, 9)).has_value());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(images_dir() / "thumbs" / file.filename()));
}

TEST_F(SaveImageTest, ProfilesAndExclusionsApplyWithoutLookingAtPixels) {
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"paint","appLabel":"Paint","behavior":"ignore","prioritize":false,"defaultFilter":"all"}])");
  EXPECT_EQ(save(2, 2, pixels(2, 2, 1)).value(), SaveOutcome::Ignored);
  // No profile names this application; it is refused while privacy protection is on and accepted
  // once that is switched off below.
  auto from_vault = save_image(repo(), 2, 2, pixels(2, 2, 1), std::string("KeePassXC.exe"), "t");
  EXPECT_EQ(from_vault.value(), SaveOutcome::Ignored);
  set_setting("privacy_protection_enabled", "false");
  from_vault = save_image(repo(), 2, 2, pixels(2, 2, 1), std::string("KeePassXC.exe"), "t");
  EXPECT_EQ(from_vault.value(), SaveOutcome::Saved);
}

TEST_F(SaveImageTest, APoisonedStoreIsALockErrorWithNoFileLeft) {
  // After this the repository lock reports an error, which must reach the caller as kind Lock and
  // not Database.
  poison_store();
  auto failed = save_image(repo(), 2, 2, pixels(2, 2, 3), std::nullopt, "t");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ClipboardRepositoryError::Kind::Lock);
  EXPECT_TRUE(image_files().empty());
}

// Covers the three ways a guard can end: the file is deleted, the file is kept after release(), or
// the file never existed, which must pass quietly.
TEST(TempFileGuard, RemovesItsFileUnlessReleased) {
  test_support::TempDir dir;
  test_support::StoreTest::write_file(dir / "a", "x");
  test_support::StoreTest::write_file(dir / "b", "x");
  { TempFileGuard guard(dir / "a"); }
  {
    TempFileGuard guard(dir / "b");
    guard.release();
  }
  { TempFileGuard missing(dir / "never-there"); }
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists(dir / "b"));
}

}  // namespace
}  // namespace marlovent::history
