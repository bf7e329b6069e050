/*
 * Checks the storage figures and the cleanup that frees space: history rows for files that are
 * gone, managed images no row uses, and leftover drag files. Each test builds its rows and files
 * in its own temporary store, runs a preview or usage query, and then compares counts and bytes
 * with what was written. Where a preview and a cleanup run on the same store, the cleanup must
 * come second because it removes what the preview counts. The last tests cover absent folders,
 * folders that cannot be listed and a poisoned lock.
 */
#include <gtest/gtest.h>

#include "history/maintenance_store.h"
#include "history/storage_cleanup.h"
#include "history/storage_usage.h"

namespace marlovent::history {
namespace {

using test_support::MaintenanceStore;

TEST(StorageUsage, AnEmptyStoreCountsNothingButTheDatabaseFile) {
  MaintenanceStore store;
  auto stats = get_history_usage_stats(store.repository());
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->total_items, 0u);
  EXPECT_EQ(stats->retention_limit, "1000");
  EXPECT_EQ(stats->image_bytes, 0u);
  EXPECT_EQ(stats->sqlite_bytes, std::filesystem::file_size(store.data_dir() / "marlovent.sqlite3"));
  EXPECT_GT(stats->sqlite_bytes, 0u);
  // With no images the total is the database file alone.
  EXPECT_EQ(stats->total_bytes, stats->sqlite_bytes);
}

TEST(StorageUsage, CountsKindsPinsAndTheManagedImagesNoRowNames) {
  MaintenanceStore store;
  store.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('history_retention_limit', 'unlimited', 't')");
  store.insert_text("a", 0);
  store.insert_text("b", 1, /*pinned=*/true);
  store.insert_rich_text("c", "<b>c</b>", std::nullopt, 2);
  const auto kept = store.insert_image(1, 3, /*with_thumbnail=*/true);
  store.insert_file_list({{"/tmp/x"}}, 4);
  // The name has the managed form but no row uses it, so its 5 byte thumbnail counts as unused.
  // "other.png" lacks that form and is left out of every figure.
  const std::string orphan = images::managed_image_file_name(std::string(64, '1'));
  test_support::write_file(store.images_dir() / "thumbs" / orphan, "12345");
  test_support::write_file(store.images_dir() / "other.png", "not counted");

  auto stats = history_usage_stats(store.repository());
  ASSERT_TRUE(stats.has_value());
  const std::uint64_t thumb = std::filesystem::file_size(store.images_dir() / "thumbs" / kept.name);
  EXPECT_EQ(stats->total_items, 5u);
  EXPECT_EQ(stats->unpinned_items, 4u);
  EXPECT_EQ(stats->pinned_items, 1u);
  // Rich text is counted here as well: a, b and c make 3. The kind counts therefore add up to 6
  // for 5 items and must not be summed.
  EXPECT_EQ(stats->text_items, 3u);
  EXPECT_EQ(stats->rich_text_items, 1u);
  EXPECT_EQ(stats->image_items, 1u);
  EXPECT_EQ(stats->file_items, 1u);
  EXPECT_EQ(stats->retention_limit, "unlimited");
  // Used and unused files both count: the image, its thumbnail and the 5 byte orphan.
  EXPECT_EQ(stats->image_bytes, kept.bytes + thumb + 5);
  EXPECT_EQ(stats->unused_image_files, 1u);
  EXPECT_EQ(stats->unused_image_bytes, 5u);
  EXPECT_EQ(stats->total_bytes, stats->sqlite_bytes + stats->image_bytes);
  const auto json = to_json_value(*stats);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"totalItems", "unpinnedItems", "pinnedItems", "textItems", "richTextItems",
                                            "imageItems", "fileItems", "retentionLimit", "sqliteBytes", "imageBytes",
                                            "totalBytes", "unusedImageFiles", "unusedImageBytes"}));
}

TEST(StorageUsage, FileSizeIsOnlyThatOfARegularFile) {
  test_support::TempDir dir;
  test_support::write_file(dir / "f", "abc");
  std::filesystem::create_symlink(dir / "f", dir / "link");
  EXPECT_EQ(file_size_or_zero(dir / "f"), 3u);
  // The link points to a 3 byte file but still gives 0, so links are not followed.
  EXPECT_EQ(file_size_or_zero(dir / "link"), 0u);
  EXPECT_EQ(file_size_or_zero(dir.path()), 0u);
  EXPECT_EQ(file_size_or_zero(dir / "missing"), 0u);
  EXPECT_EQ(file_size_or_zero(std::nullopt), 0u);
}

TEST(StorageCleanup, PreviewAndCleanupAgreeOnBrokenFileItems) {
  MaintenanceStore store;
  test_support::TempDir files;
  for (const char* name : {"a", "b", "c"}) test_support::write_file(files / name, "x");
  const auto broken =
      store.insert_file_list({{(files / "a").string()}, {(files / "b").string()}, {(files / "c").string()}}, 0);
  const auto healthy = store.insert_file_list({{(files / "a").string()}}, 1);
  // A file list without any file rows counts as broken too, which is why the preview below finds 2
  // items but only 1 missing path.
  const auto empty = store.insert_file_list({}, 2);
  std::filesystem::remove(files / "b");

  auto preview = preview_storage_cleanup(store.repository());
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->broken_file_history_items, 2u);
  EXPECT_EQ(preview->missing_file_paths, 1u);
  // Equal results show that previewing does not change what a later preview counts.
  EXPECT_EQ(*preview_storage_cleanup(store.repository()), *preview) << "a second preview sees the same";

  auto result = cleanup_storage(store.repository());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_file_history_items, 2u);
  // Only the missing path is counted, although the broken list loses all three of its rows,
  // including those for files that still exist.
  EXPECT_EQ(result->deleted_file_history_paths, 1u);
  EXPECT_EQ(store.texts("SELECT id FROM clipboard_items"), std::vector<std::string>{std::to_string(healthy)});
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_file_items WHERE clipboard_item_id IN (" +
                        std::to_string(broken) + ", " + std::to_string(empty) + ")"),
            0);
}

TEST(StorageCleanup, AFileThatCameBackNoLongerCountsAsBroken) {
  MaintenanceStore store;
  test_support::TempDir files;
  // The row is stored with its file marked missing. The second preview drops to 0 once the file
  // exists, so the disk decides and not the stored flag.
  store.insert_file_list({{(files / "later").string(), false}}, 0);
  EXPECT_EQ(preview_storage_cleanup(store.repository())->broken_file_history_items, 1u);
  test_support::write_file(files / "later", "x");
  EXPECT_EQ(preview_storage_cleanup(store.repository())->broken_file_history_items, 0u);
}

TEST(StorageCleanup, DeletesThousandsOfBrokenItemsInOneTransaction) {
  MaintenanceStore store;
  // The 1,200 rows have no file rows, which makes each one broken and leaves the path count at 0.
  // The number in the hash keeps the hashes distinct.
  store.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
      "SELECT '', 'file:' || i, 'file', 't', 't' FROM n");
  auto result = run_storage_cleanup(store.repository());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_file_history_items, 1200u);
  EXPECT_EQ(result->deleted_file_history_paths, 0u);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

TEST(StorageCleanup, ImagesThumbnailsAndDragFilesGoByTheirOwnRules) {
  MaintenanceStore store;
  const auto used = store.insert_image(1, 0, /*with_thumbnail=*/true);
  const std::string unused = images::managed_image_file_name(std::string(64, '2'));
  const std::string lone_thumb = images::managed_image_file_name(std::string(64, '3'));
  test_support::write_file(store.images_dir() / unused, "1234");
  test_support::write_file(store.images_dir() / "thumbs" / unused, "12");
  test_support::write_file(store.images_dir() / "thumbs" / lone_thumb, "123");
  const auto drag = store.repository().drag_temp_dir();
  test_support::write_file(drag / "marlovent-image-42.png", "drag!");
  // Without a number between the prefix and the extension the name does not match, so this file
  // has to stay, as does notes.txt.
  test_support::write_file(drag / "marlovent-image-.png", "kept");
  test_support::write_file(drag / "notes.txt", "kept");

  auto preview = preview_storage_cleanup(store.repository());
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->unused_image_files, 3u);
  // The unused image, its thumbnail and the lone thumbnail hold 4 + 2 + 3 = 9 bytes.
  EXPECT_EQ(preview->unused_image_bytes, 9u);
  EXPECT_EQ(preview->drag_temp_files, 1u);
  EXPECT_EQ(preview->drag_temp_bytes, 5u);

  auto result = cleanup_storage(store.repository());
  ASSERT_TRUE(result.has_value());
  // Two image files and one drag file go, 4 + 2 + 5 = 11 bytes. The lone thumbnail was in the
  // preview's count but is not removed by this call.
  EXPECT_EQ(*result, (StorageCleanupResult{0, 0, 2, 1, 11, 0, 0}));
  EXPECT_TRUE(std::filesystem::exists(used.path));
  EXPECT_TRUE(std::filesystem::exists(store.images_dir() / "thumbs" / used.name));
  EXPECT_TRUE(std::filesystem::exists(store.images_dir() / "thumbs" / lone_thumb)) << "cleanup_storage keeps it";
  EXPECT_TRUE(std::filesystem::exists(drag / "marlovent-image-.png"));
  EXPECT_TRUE(std::filesystem::exists(drag / "notes.txt"));

  auto unused_files = cleanup_unused_image_files(store.repository());
  ASSERT_TRUE(unused_files.has_value());
  // Only the 3 byte lone thumbnail was left for this call, which does remove thumbnails that have
  // no image.
  EXPECT_EQ(*unused_files, (images::ImageFileCleanupResult{1, 3, 0}));
  EXPECT_FALSE(std::filesystem::exists(store.images_dir() / "thumbs" / lone_thumb));
  EXPECT_TRUE(std::filesystem::exists(store.images_dir() / "thumbs" / used.name));
}

// Nothing here creates the image or drag folders, and their absence has to read as zero files, not
// as an error.
TEST(StorageCleanup, MissingFoldersCountNothing) {
  MaintenanceStore store;
  EXPECT_EQ(*preview_storage_cleanup(store.repository()), StorageCleanupPreview{});
  EXPECT_EQ(*cleanup_storage(store.repository()), StorageCleanupResult{});
  EXPECT_EQ(*cleanup_unused_image_files(store.repository()), images::ImageFileCleanupResult{});
  EXPECT_TRUE(cleanup_drag_temp_files_at_startup(store.repository()).has_value());
}

TEST(StorageCleanup, FolderFailuresAfterACommittedDeletionAreCountedNotReportedAsNothingDone) {
  MaintenanceStore store;
  // The empty list supplies one broken row, so the cleanup has a deletion to report when the
  // folder step fails.
  store.insert_file_list({}, 0);
  // Folders that exist as files cannot be listed.
  test_support::write_file(store.repository().drag_temp_dir(), "not a folder");
  test_support::write_file(store.images_dir() / "thumbs", "not a folder");

  auto result = cleanup_storage(store.repository());
  // The row is already gone by the time the drag folder fails, so the result is still a success
  // and the failure appears only as a count. An error would hide the deletion from the caller.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_file_history_items, 1u);
  EXPECT_EQ(result->failed_drag_temp_files, 1u);
  // The startup cleanup has no row deletions to report, so the same folder makes it fail outright.
  EXPECT_FALSE(cleanup_drag_temp_files_at_startup(store.repository()).has_value());

  auto unused = cleanup_unused_image_files(store.repository());
  ASSERT_TRUE(unused.has_value());
  EXPECT_EQ(unused->failed_files, 1u);
  // A preview has no partial result: one folder that cannot be listed makes the whole answer an
  // error.
  EXPECT_EQ(preview_storage_cleanup(store.repository()).error(), "ストレージ整理の対象を確認できませんでした");

  // With nothing left to remove, the unlistable folder is the answer.
  EXPECT_EQ(cleanup_storage(store.repository()).error(), "ストレージを整理できませんでした");
}

// Each command turns the lock failure into its own fixed text; the two cleanup commands share one.
TEST(StorageCleanup, APoisonedLockGivesEachCommandsText) {
  MaintenanceStore store;
  store.poison();
  EXPECT_EQ(cleanup_storage(store.repository()).error(), "ストレージを整理できませんでした");
  EXPECT_EQ(preview_storage_cleanup(store.repository()).error(), "ストレージ整理の対象を確認できませんでした");
  EXPECT_EQ(cleanup_unused_image_files(store.repository()).error(), "ストレージを整理できませんでした");
  EXPECT_EQ(get_history_usage_stats(store.repository()).error(), "利用状況を読み込めませんでした");
}

}  // namespace
}  // namespace marlovent::history
