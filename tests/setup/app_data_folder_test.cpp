// Opening the data folder: found anew each time, made again when deleted,
// and each failure with its own text.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_shell_open.h"
#include "setup/app_data_folder.h"
#include "support/temp_dir.h"

namespace marlovent::shell {
namespace {

// The folder is removed between two opens, so the second must create it again instead of relying
// on the first.
TEST(AppDataFolder, ADeletedFolderIsMadeAgainPrivatelyAndOpened) {
  test_support::TempDir dir;
  const auto folder = dir / "com.marlovent.app";
  platform::sim::SimShellOpen shell;
  ASSERT_TRUE(open_app_data_folder(shell, [&] { return std::optional(folder); }).has_value());
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(open_app_data_folder(shell, [&] { return std::optional(folder); }).has_value());

  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: access for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Both opens must reach the shell, with the same verb and path.
  const std::vector<platform::sim::ShellCall> expected(2, {platform::sim::ShellCall::Verb::OpenFolder, folder.string()});
  EXPECT_EQ(shell.calls(), expected);
}

TEST(AppDataFolder, EachFailureHasItsText) {
  test_support::TempDir dir;
  platform::sim::SimShellOpen shell;
  EXPECT_EQ(open_app_data_folder(shell, [] { return std::optional<std::filesystem::path>{}; }).error(),
            "アプリデータフォルダを確認できませんでした");

  std::ofstream(dir / "a-file") << "x";
  // No folder can be made below a regular file, so creation fails whatever the permissions are.
  EXPECT_EQ(open_app_data_folder(shell, [&] { return std::optional(dir / "a-file" / "inside"); }).error(),
            "アプリデータフォルダを作成できませんでした");

  shell.fail(true);
  EXPECT_EQ(open_app_data_folder(shell, [&] { return std::optional(dir / "data"); }).error(),
            "アプリデータフォルダを開けませんでした");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data")) << "made before the opener was asked";
  // The first two failures end before the shell is asked, and the simulated shell records no call
  // while it is failing.
  EXPECT_TRUE(shell.calls().empty());
}

}  // namespace
}  // namespace marlovent::shell
