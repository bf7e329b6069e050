/*
 * These tests check the temporary image copies made for dragging: how they are named, when they
 * are cleaned up and what is offered for an item. Cleanup looks at both the name and the age of a
 * file, so the fixture plants files with a chosen age against one fixed time. Preparing a copy
 * starts from a clipboard row, finds its managed image and writes the copy into the store's drag
 * folder.
 */
#include "images/drag_temp.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"

namespace marlovent::images {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string managed(char c) { return "image_" + std::string(64, c) + ".png"; }

TEST(DragTempNames, OnlyTheDigitsFormIsADragTempFile) {
  for (const char* name : {"marlovent-image-42.png", "marlovent-image-007.png"}) {
    EXPECT_TRUE(is_drag_temp_file_name(name)) << name;
  }
  // Each name breaks the form in one way: no digits, a letter among them, an upper-case ending,
  // something after the ending, a missing prefix, a minus sign. Leading zeros, as in 007 above,
  // are accepted.
  for (const char* name : {"marlovent-image-.png", "marlovent-image-4a.png", "marlovent-image-42.PNG",
                           "marlovent-image-42.png.bak", "image-42.png", "marlovent-image--1.png"}) {
    EXPECT_FALSE(is_drag_temp_file_name(name)) << name;
  }
  EXPECT_EQ(drag_temp_file_name(42), "marlovent-image-42.png");
}

class DragTempTest : public test_support::StoreTest {
 protected:
  // The age is taken off now_, so a negative age gives a file from the future. Each file is 5
  // bytes long, which makes the byte counts below easy to check.
  fs::path temp(const std::string& name, fs::file_time_type::duration age) {
    const fs::path path = repo().drag_temp_dir() / name;
    write_file(path, "12345");
    fs::last_write_time(path, now_ - age);
    return path;
  }
  // The same moment sets the file times and is passed to the cleanup, so a file can be exactly 24
  // hours old however slowly the test runs.
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(DragTempTest, TheAgeLimitKeepsRecentAndFutureFiles) {
  const auto young = temp("marlovent-image-1.png", 23h + 59min);
  const auto old = temp("marlovent-image-2.png", 24h);
  const auto future = temp("marlovent-image-3.png", -1h);
  const auto other = temp("notes.png", 48h);
  fs::create_directories(repo().drag_temp_dir() / "marlovent-image-4.png");
  auto aged = cleanup_drag_temp_files(repo().drag_temp_dir(), DRAG_TEMP_MAX_AGE, now_);
  // One file of 5 bytes goes: a file exactly at the limit is already too old, one a minute younger
  // stays.
  EXPECT_EQ(aged.value(), (ImageFileCleanupResult{1, 5, 0}));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(future));
  auto all = cleanup_drag_temp_files(repo().drag_temp_dir(), std::nullopt, now_);
  // Without an age limit the recent and the future file go too, 10 bytes together. The foreign
  // name and the folder with a matching name are left alone and not counted as failures.
  EXPECT_EQ(all.value(), (ImageFileCleanupResult{2, 10, 0}));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_directory(repo().drag_temp_dir() / "marlovent-image-4.png"));
  EXPECT_EQ(cleanup_drag_temp_files(dir_ / "missing", std::nullopt).value(), ImageFileCleanupResult{});
}

TEST_F(DragTempTest, ADragCopyIsOneFilePerItemWithTheLatestContent) {
  write_file(images_dir() / managed('a'), "first");
  const auto id = insert_item("image", "", "t", std::nullopt, managed('a'));
  auto copy = prepare_drag_image_copy(repo(), id).value();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->file_name, "marlovent-image-" + std::to_string(id) + ".png");
  EXPECT_EQ(copy->path, (repo().drag_temp_dir() / copy->file_name).string());
  EXPECT_EQ(copy->mime_type, "image/png");
  // The copy's name depends on the item id alone, so a second drag overwrites the first copy and
  // must bring the new content with it.
  write_file(images_dir() / managed('a'), "second");
  copy = prepare_drag_image_copy(repo(), id).value();
  EXPECT_EQ(read_file(copy->path), "second");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(repo().drag_temp_dir())) ++files;
  EXPECT_EQ(files, 1u);
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET image_mime = 'image/x-test'").has_value());
  EXPECT_EQ(prepare_drag_image_copy(repo(), id).value()->mime_type, "image/x-test");
}

TEST_F(DragTempTest, NothingToOfferIsNoneNotAnError) {
  const auto text = insert_item("text", "t", "t");
  const auto unmanaged = insert_item("image", "", "t", std::nullopt, "../../secret.png");
  const auto missing = insert_item("image", "", "t", std::nullopt, managed('b'));
  const auto nameless = insert_item("image", "", "t");
  // The ids cover zero, a negative number, a text item, a file name that leads out of the folder,
  // a managed name with no file, an image without a name and an id with no row.
  for (std::int64_t id : {std::int64_t{0}, std::int64_t{-3}, text, unmanaged, missing, nameless, std::int64_t{999}}) {
    EXPECT_EQ(prepare_drag_image_copy(repo(), id).value(), std::nullopt) << id;
  }
  // The drag folder is not even created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(repo().drag_temp_dir()));
}

}  // namespace
}  // namespace marlovent::images
