// A process killed between an image's temporary write and its rename leaves
// a ".marlovent-tmp-*" file behind; the next start removes it, and the
// storage clean-up counts and removes such files too.
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/private_files.h"
#include "history/storage_cleanup.h"
#include "history/store_fixture.h"
#include "images/managed_images.h"

namespace marlovent::history {
namespace {

namespace fs = std::filesystem;

class LeftoverTempFiles : public test_support::StoreTest {
 protected:
  // A child writes a temporary file in `folder` as an image save does and is
  // killed before it can rename it; the file's path.
  fs::path killed_mid_save(const fs::path& folder) {
    fs::create_directories(folder);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string name = ".marlovent-tmp-" + std::to_string(::getpid()) + "-0-1767225600000-ab.png";
      const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) (void)::write(fd, "0123456789", 10);
      ::raise(SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return folder / (".marlovent-tmp-" + std::to_string(child) + "-0-1767225600000-ab.png");
  }
};

TEST_F(LeftoverTempFiles, TheCleanUpCountsAndRemovesThem) {
  const fs::path image = killed_mid_save(images_dir());
  const fs::path thumb = killed_mid_save(images_dir() / images::THUMBNAILS_DIR_NAME);
  ASSERT_TRUE(fs::exists(image));
  ASSERT_TRUE(fs::exists(thumb));
  // This process's own temporary file is an image being saved right now.
  const fs::path ours = images_dir() / (".marlovent-tmp-" + std::to_string(::getpid()) + "-9-x.png");
  write_file(ours, "x");

  const auto preview = preview_storage_cleanup_counts(repo());
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->unused_image_files, 2u);
  EXPECT_EQ(preview->unused_image_bytes, 20u);

  const auto result = run_storage_cleanup(repo());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_image_files, 2u);
  EXPECT_EQ(result->freed_bytes, 20u);
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(fs::exists(ours));
}

TEST_F(LeftoverTempFiles, TheStartRemovesThemFromEveryImageFolder) {
  const fs::path image = killed_mid_save(images_dir());
  const fs::path board = killed_mid_save(repo().collection_images_dir());
  remove_leftover_temp_files_at_startup(repo());
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(board));
}

}  // namespace
}  // namespace marlovent::history
