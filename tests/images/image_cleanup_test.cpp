/*
 * These tests check which managed image files may be removed, listed, counted or given a
 * thumbnail. Files and database rows are planted separately, so a file can be left without a row
 * and a row without its file. Some calls take the referenced names from the test, while others
 * read them from the locked store just before removing. Cleanup results are compared as files
 * deleted, bytes freed and failures.
 */
#include "images/image_cleanup.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"
#include "codec/png_codec.h"
#include "images/thumbnails.h"

namespace marlovent::images {
namespace {

namespace fs = std::filesystem;
using storage::ClipboardRepositoryError;

std::string managed(char c) { return "image_" + std::string(64, c) + ".png"; }

class ImageCleanupTest : public test_support::StoreTest {
 protected:
  // The default image is 5 bytes and the default thumbnail 3, so a byte total shows which of them
  // were removed.
  void image(const std::string& name, std::string_view bytes = "12345") { write_file(images_dir() / name, bytes); }
  void thumb(const std::string& name, std::string_view bytes = "123") {
    write_file(images_dir() / "thumbs" / name, bytes);
  }
};

TEST_F(ImageCleanupTest, UnreferencedCandidatesLoseImageAndThumbnail) {
  image(managed('a'));
  thumb(managed('a'));
  image(managed('b'));
  thumb(managed('b'));
  // The first name is given twice but counted once: its image and thumbnail make 2 files and 5 + 3
  // = 8 bytes, and the repeat is no failure. The second name is a candidate too, but being
  // referenced keeps both its files.
  const auto result =
      delete_image_files_unless_referenced(images_dir(), {managed('a'), managed('a'), managed('b')}, {managed('b')});
  EXPECT_EQ(result, (ImageFileCleanupResult{2, 8, 0}));
  EXPECT_FALSE(fs::exists(images_dir() / managed('a')));
  EXPECT_TRUE(fs::exists(images_dir() / managed('b')));
  EXPECT_TRUE(fs::exists(images_dir() / "thumbs" / managed('b')));
}

TEST_F(ImageCleanupTest, MissingFilesCountNothingAndOddEntriesCountAsFailed) {
  fs::create_directories(images_dir() / managed('c'));  // a folder with a managed name
  write_file(dir_ / "outside.png", "precious");
  fs::create_directories(images_dir());
  fs::create_symlink(dir_ / "outside.png", images_dir() / managed('d'));
  // The folder and the link fail once each and the unmanaged name twice, which gives 4. Thumbnails
  // that do not exist add nothing.
  const auto result =
      delete_image_files_unless_referenced(images_dir(), {managed('e'), managed('c'), managed('d'), "../x.png"}, {});
  // e: nothing; c: a folder; d: a link, never followed; ../x.png: unmanaged (thumbnail and image).
  EXPECT_EQ(result, (ImageFileCleanupResult{0, 0, 4}));
  EXPECT_TRUE(fs::is_directory(images_dir() / managed('c')));
  EXPECT_TRUE(fs::is_symlink(images_dir() / managed('d')));
  EXPECT_EQ(read_file(dir_ / "outside.png"), "precious");
}

TEST_F(ImageCleanupTest, RemovalsAfterDeletesReReadTheReferencedSet) {
  image(managed('a'));
  image(managed('b'));
  insert_item("image", "", "t", std::nullopt, managed('b'));
  // The guard is held from here to the end, so no other holder of the lock can add a reference
  // between the reading of the names and the removal.
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(list_history_image_file_names(**guard).value(), (ReferencedNames{managed('b')}));
  // Both names are offered as candidates, but a row still uses the second, so one file of 5 bytes
  // goes.
  const auto result = delete_unreferenced_item_images(**guard, images_dir(), {managed('a'), managed('b')});
  EXPECT_EQ(result.value(), (ImageFileCleanupResult{1, 5, 0}));
  EXPECT_TRUE(fs::exists(images_dir() / managed('b')));
}

TEST_F(ImageCleanupTest, HistoryAndBoardFilesAreJudgedByTheirOwnRows) {
  // The same file name lies in both folders, and just a board row refers to it. The board's file
  // therefore stays, while the history's file goes, since a board row does not protect it.
  write_file(repo().collection_images_dir() / managed('a'), "board");
  image(managed('a'));
  ASSERT_TRUE(db().exec("INSERT INTO collection_items (board_id, title, content, content_hash, item_kind, "
                        "image_file_name, created_at, updated_at) SELECT id, 't', '', 'h', 'image', '" +
                        managed('a') + "', 'x', 'x' FROM collection_boards LIMIT 1")
                  .has_value());
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(remove_unreferenced_collection_images(**guard, repo().collection_images_dir(), {managed('a')}).value(),
            (ImageFileCleanupResult{}));
  EXPECT_EQ(delete_unreferenced_item_images(**guard, images_dir(), {managed('a')}).value().deleted_files, 1u);
  EXPECT_TRUE(fs::exists(repo().collection_images_dir() / managed('a')));
}

TEST_F(ImageCleanupTest, APoisonedStoreOrAFailedReadRemovesNothing) {
  image(managed('a'));
  {
    auto guard = repo().lock();
    ASSERT_TRUE(guard.has_value());
    // With the table renamed, the referenced names cannot be read. The call must then fail before
    // it deletes, because an unread set taken for an empty one would make every candidate look
    // unused.
    ASSERT_TRUE((*guard)->exec("ALTER TABLE clipboard_items RENAME TO moved").has_value());
    EXPECT_EQ(delete_unreferenced_item_images(**guard, images_dir(), {managed('a')}).error().kind(),
              ClipboardRepositoryError::Kind::Database);
    ASSERT_TRUE((*guard)->exec("ALTER TABLE moved RENAME TO clipboard_items").has_value());
  }
  EXPECT_TRUE(fs::exists(images_dir() / managed('a')));
  // The guard above ended with its block, so the test no longer holds the store when it is
  // poisoned.
  poison_store();
  EXPECT_EQ(referenced_history_image_names(repo()).error().kind(), ClipboardRepositoryError::Kind::Lock);
}

TEST_F(ImageCleanupTest, ListingKeepsManagedRegularFilesDirectlyInTheFolder) {
  EXPECT_TRUE(list_managed_image_files(images_dir()).value().empty()) << "a missing folder is empty";
  image(managed('a'));
  // Upper-case letters are allowed in the middle part of a managed name but not in the ending, so
  // this file is listed and the .PNG one is not. The thumbnail, the folder and the link are left
  // out as well.
  image("image_" + std::string(64, 'A') + ".png");
  image("notes.txt");
  image("image_" + std::string(64, 'a') + ".PNG");
  thumb(managed('f'));
  fs::create_directories(images_dir() / managed('c'));
  fs::create_symlink(images_dir() / managed('a'), images_dir() / managed('d'));
  auto names = list_managed_image_files(images_dir()).value();
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"image_" + std::string(64, 'A') + ".png", managed('a')}));
}

TEST_F(ImageCleanupTest, UsageCountsImagesAndThumbnailsAgainstTheReferencedSet) {
  EXPECT_EQ(managed_image_usage(images_dir(), {}).value(), ManagedImageUsage{});
  image(managed('a'), "1234567890");  // referenced
  thumb(managed('a'), "12");
  thumb(managed('b'), "1234");          // orphan thumbnail
  image("readme.txt", "ignored");
  fs::create_directories(images_dir() / managed('c'));
  // The total is 10 + 2 + 4 = 16 bytes, thumbnails included. The thumbnail without a reference is
  // the 1 orphan of 4 bytes. The text file and the folder count nowhere.
  EXPECT_EQ(managed_image_usage(images_dir(), {managed('a')}).value(), (ManagedImageUsage{16, 1, 4}));
}

TEST_F(ImageCleanupTest, TheRepairWritesMissingThumbnailsInBatches) {
  std::vector<std::string> names;
  // The character serves as pixel byte, file name and day of the month, so '3' is the newest of
  // the three readable pictures.
  for (char c : {'1', '2', '3'}) {
    const std::string rgba(4 * 4 * 4, c);
    image(managed(c), encode_rgba_png(4, 4, rgba).value());
    insert_item("image", "", std::string("2026-01-0") + c + "T00:00:00.000Z", std::nullopt, managed(c));
  }
  insert_item("image", "", "2026-01-09T00:00:00.000Z", std::nullopt, managed('9'));  // file missing: skipped
  EXPECT_EQ(ensure_missing_image_thumbnails(repo(), 0).value(), 0u);
  // The row without a file is newer still but uses up no place in the batch: '3' and '2' get
  // thumbnails, and '1' waits for the next call.
  EXPECT_EQ(ensure_missing_image_thumbnails(repo(), 2).value(), 2u);
  EXPECT_TRUE(fs::exists(images_dir() / "thumbs" / managed('3'))) << "the newest first";
  EXPECT_FALSE(fs::exists(images_dir() / "thumbs" / managed('1')));
  EXPECT_EQ(ensure_missing_image_thumbnails(repo(), 8).value(), 1u);
  EXPECT_EQ(ensure_missing_image_thumbnails(repo(), 8).value(), 0u);

  // A file that is there but cannot be decoded ends the repair with an Image error, unlike a
  // missing file, which is passed over.
  image(managed('e'), "not a png");
  insert_item("image", "", "2026-01-08T00:00:00.000Z", std::nullopt, managed('e'));
  EXPECT_EQ(ensure_missing_image_thumbnails(repo(), 8).error().kind(), ClipboardRepositoryError::Kind::Image);
}

}  // namespace
}  // namespace marlovent::images
