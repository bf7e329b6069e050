/*
 * Checks files and folders meant for their owner alone, on a real temporary folder: the modes they
 * get, replacing a file whole, refusing one that exists, and not following links. The last test
 * reads the writer's process id out of a temporary file name.
 */
#include "core/private_files.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link reports on itself and not on its target. The mask drops the file type
// and leaves the permission bits.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side apart. The folder is removed but not
    // made here, so the code under test has to create it.
    root_ = fs::temp_directory_path() / ("marlovent-private-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFiles, FoldersAre0700AndFiles0600WhateverTheUmask) {
  // A umask of 0 takes no bits away, so the private modes must come from the writer itself. The
  // umask belongs to the whole process and is put back straight after.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(write_private_file_atomic(root_ / "a" / "b" / "f.json", "{}"));
  ::umask(old);
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b" / "f.json"), 0600u);
}

TEST_F(PrivateFiles, AtomicWriteReplacesAndLeavesNoTemporary) {
  ASSERT_TRUE(write_private_file_atomic(root_ / "f", "one"));
  ASSERT_TRUE(write_private_file_atomic(root_ / "f", "two"));
  std::ifstream in(root_ / "f");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "two");
  // One entry means only f is left; a forgotten temporary file would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(PrivateFiles, ExclusiveWriteNeverTouchesExistingFileOrLink) {
  ASSERT_TRUE(write_private_file_exclusive(root_ / "f", "first"));
  auto again = write_private_file_exclusive(root_ / "f", "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
  // The link dangles on purpose: a write that followed it would create the target.
  fs::create_symlink(root_ / "target", root_ / "link");
  EXPECT_FALSE(write_private_file_exclusive(root_ / "link", "x"));
  EXPECT_FALSE(fs::exists(root_ / "target"));
}

TEST_F(PrivateFiles, FileWhereFolderShouldBeFails) {
  ASSERT_TRUE(write_private_file_exclusive(root_ / "file", "x"));
  EXPECT_FALSE(create_private_directories(root_ / "file" / "sub"));
}

}  // namespace
}  // namespace marlovent::core

namespace marlovent::core {
namespace {

TEST_F(PrivateFiles, TheDataFolderIsBroughtBackTo0700) {
  fs::create_directories(root_ / "data");
  ::chmod((root_ / "data").c_str(), 0755);
  ASSERT_TRUE(make_private_data_folder(root_ / "data"));
  EXPECT_EQ(mode_of(root_ / "data"), 0700u);
  // A missing one is made private; a link at the path is not followed.
  ASSERT_TRUE(make_private_data_folder(root_ / "new" / "data"));
  EXPECT_EQ(mode_of(root_ / "new" / "data"), 0700u);
  fs::create_directories(root_ / "elsewhere");
  ::chmod((root_ / "elsewhere").c_str(), 0755);
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "link");
  EXPECT_FALSE(make_private_data_folder(root_ / "link"));
  // Still 0755 shows that the refusal came before any mode change could pass through the link.
  EXPECT_EQ(mode_of(root_ / "elsewhere"), 0755u);
}

// The number must be plain digits with a dash after them: "123-0-a.png" gives 123, while "123"
// alone or "-1" gives nothing.
TEST(TempFileWriter, ReadsThePidOfOurTemporaryNamesOnly) {
  EXPECT_EQ(temp_file_writer(".marlovent-tmp-123-0-a.png"), 123);
  EXPECT_EQ(temp_file_writer(".marlovent-tmp-123"), std::nullopt);
  EXPECT_EQ(temp_file_writer(".marlovent-tmp--1-0-a"), std::nullopt);
  EXPECT_EQ(temp_file_writer(".marlovent-tmp-x-0-a"), std::nullopt);
  EXPECT_EQ(temp_file_writer("a.png"), std::nullopt);
}

}  // namespace
}  // namespace marlovent::core
