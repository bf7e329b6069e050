/*
 * Writes backup archives from a small set of records and reads them back with libzip to check
 * entry order, storage method and exact bytes. The Archive fixture prepares a text item, an image
 * item and the image's file in a temporary folder, and derives the manifest from the items when
 * asked. The tests pass these to write_history_backup_zip, some after changing an item, the image
 * file or the destination. Failures are checked by their error kind, and where a destination
 * already exists, by its old bytes still being there. Listing the folder afterwards shows whether
 * a partial file was left behind.
 */
#include "backup/backup_zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "backup/backup_manifest.h"
#include "core/clock.h"
#include "core/sha256.h"
#include "history/maintenance_store.h"
#include "images/managed_images.h"
#include "support/temp_dir.h"

namespace marlovent::backup {
namespace {

struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::string bytes;
};

// Returns the entries in index order, so callers can check the order by position. If the archive
// does not open, the failure is recorded and an empty list comes back, without handing libzip a
// null archive.
std::vector<Entry> read_entries(const std::filesystem::path& path) {
  std::vector<Entry> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << path;
  if (archive == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    // stat.name points into memory owned by the archive, so it is copied before zip_close. The
    // buffer gets its full uncompressed size first because zip_fread writes straight into it.
    Entry entry{stat.name, stat.comp_method, std::string(stat.size, '\0')};
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, entry.bytes.data(), stat.size);
    zip_fclose(file);
    out.push_back(std::move(entry));
  }
  zip_close(archive);
  return out;
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives names in no particular order, so they are sorted to compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

struct Archive {
  test_support::TempDir dir;
  // Milliseconds since 1970 for 2026-01-01T00:00:00.000Z, the exportedAt text expected in the
  // manifest below.
  core::VirtualClock clock{1'767'225'600'000};
  std::vector<HistoryBackupItem> items;
  std::vector<BackupImageFile> images;

  // One text item and one image item whose file is in the folder.
  Archive() {
    HistoryBackupItem text;
    text.content = "héllo";
    text.content_hash = "text:x";
    text.created_at = text.last_copied_at = "2026-01-01T00:00:00.000Z";
    items.push_back(text);
    const std::string png = test_support::png_bytes(2, 2, 9);
    // The content hash, file name and byte size are all derived from the bytes that go into the
    // file, so the record and the file agree until a test changes one of them.
    const std::string hex = core::sha256_hex(png);
    HistoryBackupItem image;
    image.item_kind = history::ClipboardItemKind::image;
    image.content_hash = "image:" + hex;
    image.image_file_name = images::managed_image_file_name(hex);
    image.image_mime = "image/png";
    image.image_width = image.image_height = 2;
    image.image_byte_size = static_cast<std::int64_t>(png.size());
    items.push_back(image);
    // The file has to be on disk before read_backup_image_file looks for it in the images folder.
    test_support::write_file(dir / "images" / *image.image_file_name, png);
    auto file = read_backup_image_file(dir / "images", image);
    // A constructor cannot use ASSERT, which returns from the function, so the result is tested
    // again before it is dereferenced.
    EXPECT_TRUE(file.has_value());
    if (file) images.push_back(*file);
  }

  // Built from items at each call, so a test that edits the items first gets a manifest of the
  // edited list.
  HistoryBackupManifest manifest() {
    return build_history_backup_manifest(HistoryBackupScope::all, std::nullopt, std::nullopt, std::nullopt, items,
                                         clock);
  }
};

TEST(BackupZip, WritesTheEntriesInOrderStoredWithTheirBytes) {
  Archive a;
  const auto path = a.dir / "out" / "backup.marloventbackup";
  // The writer does not create the parent folder; the test with the "missing" folder below relies
  // on that.
  std::filesystem::create_directories(path.parent_path());
  const core::Json settings = {{"theme", "dark"}};
  auto size = write_history_backup_zip(path, a.manifest(), a.items, a.images, settings, ExistingDestination::Replace);
  ASSERT_TRUE(size.has_value()) << size.error().debug_string();
  EXPECT_EQ(*size, std::filesystem::file_size(path));

  const auto entries = read_entries(path);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[1].name, "items.json");
  EXPECT_EQ(entries[2].name, "settings.json");
  EXPECT_EQ(entries[3].name, "images/" + a.images[0].name);
  for (const auto& entry : entries) EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
  EXPECT_EQ(entries[3].bytes, test_support::read_file(a.images[0].path));
  EXPECT_EQ(entries[2].bytes, "{\n  \"theme\": \"dark\"\n}");
  // The whole text is compared, so key order and indentation are part of the format. The order is
  // not alphabetical, and the counts follow the fixture: 2 items, 1 text and 1 image.
  EXPECT_EQ(entries[0].bytes,
            "{\n  \"app\": \"Marlovent\",\n  \"formatVersion\": 2,\n  \"exportedAt\": \"2026-01-01T00:00:00.000Z\",\n"
            "  \"scope\": \"all\",\n  \"itemCount\": 2,\n  \"textCount\": 1,\n  \"richTextCount\": 0,\n"
            "  \"imageCount\": 1,\n  \"fileCount\": 0\n}");
  EXPECT_TRUE(entries[1].bytes.starts_with("[\n  {\n    \"item_kind\": \"text\",\n    \"content\": \"héllo\",\n"));
  EXPECT_NE(entries[1].bytes.find("\"file_items\": []"), std::string::npos);
  EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{"backup.marloventbackup"});
  // The mask leaves the permission bits alone, and they must be exactly read and write for the
  // owner, 0600.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(BackupZip, AnExistingDestinationIsReplacedOnlyWhenAsked) {
  Archive a;
  const auto path = a.dir / "backup.marloventbackup";
  test_support::write_file(path, "earlier backup");
  auto refused =
      write_history_backup_zip(path, a.manifest(), a.items, a.images, std::nullopt, ExistingDestination::Refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), HistoryBackupError::Kind::Io);
  EXPECT_EQ(test_support::read_file(path), "earlier backup");

  auto replaced =
      write_history_backup_zip(path, a.manifest(), a.items, a.images, std::nullopt, ExistingDestination::Replace);
  ASSERT_TRUE(replaced.has_value());
  // Manifest, items and one image: with no settings given, there is no settings entry.
  EXPECT_EQ(read_entries(path).size(), 3u);
  EXPECT_EQ(folder_names(a.dir.path()), (std::vector<std::string>{"backup.marloventbackup", "images"}));
}

TEST(BackupZip, AnImageChangedAfterItsCheckFailsTheArchiveAndLeavesTheOldFile) {
  struct Case {
    const char* what;
    // An empty replacement stands for the original with one byte altered, which can be built only
    // once the fixture has written the image.
    std::string replacement;
  } cases[] = {
      {"same size, other bytes", ""},
      {"shorter", "x"},
  };
  // Taken by value because the replacement is filled in on the copy.
  for (auto c : cases) {
    Archive a;
    const auto original = test_support::read_file(a.images[0].path);
    if (c.replacement.empty()) {
      c.replacement = original;
      // XOR with a nonzero mask is certain to change the byte and keeps the length, so comparing
      // sizes would not notice this case.
      c.replacement.back() ^= 0x5A;
    }
    // The fixture has already read and recorded the image, so the change falls between that check
    // and the writing of the archive.
    test_support::write_file(a.images[0].path, c.replacement);
    const auto path = a.dir / "backup.marloventbackup";
    test_support::write_file(path, "earlier backup");
    auto written =
        write_history_backup_zip(path, a.manifest(), a.items, a.images, std::nullopt, ExistingDestination::Replace);
    ASSERT_FALSE(written.has_value()) << c.what;
    EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::InvalidItem) << c.what;
    EXPECT_EQ(test_support::read_file(path), "earlier backup") << c.what;
    EXPECT_EQ(folder_names(a.dir.path()), (std::vector<std::string>{"backup.marloventbackup", "images"})) << c.what;
  }
}

TEST(BackupZip, AFolderThatCannotTakeTheFileIsAnIoErrorWithNothingWritten) {
  Archive a;
  auto written = write_history_backup_zip(a.dir / "missing" / "b.marloventbackup", a.manifest(), a.items, a.images,
                                          std::nullopt, ExistingDestination::Refuse);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::Io);
}

TEST(BackupZip, TextThatIsNotUtf8IsAJsonErrorBeforeAnyFileExists) {
  Archive a;
  // The manifest holds counts and no content, so the bad byte first matters when the items are
  // turned into JSON.
  a.items[0].content = "bad \xff byte";
  const auto path = a.dir / "backup.marloventbackup";
  auto written =
      write_history_backup_zip(path, a.manifest(), a.items, a.images, std::nullopt, ExistingDestination::Replace);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::Json);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace marlovent::backup
