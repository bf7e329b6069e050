// An export killed between its temporary write and the rename leaves a
// hidden file in the user's folder; the next start removes it there.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "backup/export_folders.h"
#include "backup/retention_backup.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

namespace fs = std::filesystem;
using core::Json;
using test_support::BackupWorld;

// The temporary file a writer killed mid-export leaves in `folder`.
fs::path killed_mid_export(const fs::path& folder, const std::string& destination_name) {
  // Uses a real process because the file name carries the writer's process id and that process
  // must be gone. Waiting for the child also reaps it; an unreaped one would still hold its id.
  // The folder is made before the fork, so the child only has to create the file.
  fs::create_directories(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child puts its own id in the name and the parent builds the same name from what fork
    // returned, so the two formats must be changed together.
    const std::string name = ".marlovent-tmp-" + std::to_string(::getpid()) + "-0-" + destination_name;
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) (void)::write(fd, "PK\x03\x04 partly written", 20);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that got past the kill would exit normally and fail here.
  EXPECT_TRUE(WIFSIGNALED(status));
  return folder / (".marlovent-tmp-" + std::to_string(child) + "-0-" + destination_name);
}

TEST(ExportFolders, TheStartRemovesWhatKilledExportsLeftInTheirFoldersAndNothingElse) {
  BackupWorld world;
  world.fill_one_of_each();
  // The folder above the images is the data folder, which the cleanup is given to start from.
  const fs::path data = world.images_dir().parent_path();
  struct Export {
    const char* command;
    fs::path path;
    Json extra;
  };
  const Export exports[] = {
      {"export_history_backup", world.folder() / "plain" / "a.marloventbackup", Json::object()},
      {"export_encrypted_history_backup", world.folder() / "sealed" / "b.marloventbackup", {{"password", "pw"}}},
      {"export_history_portable", world.folder() / "portable" / "c.zip", Json::object()},
  };
  // `left` gathers what the cleanup must delete and `kept` what it must spare. Both are checked
  // path by path at the end.
  std::vector<fs::path> left;
  std::vector<fs::path> kept;
  for (const auto& e : exports) {
    fs::create_directories(e.path.parent_path());
    Json args = {{"scope", "all"}, {"filePath", e.path.string()}};
    args.update(e.extra);
    // The export runs through the real command, which is what makes the cleanup know this folder.
    // Nothing in the test registers it by hand.
    world.ok(e.command, args);
    left.push_back(killed_mid_export(e.path.parent_path(), e.path.filename().string()));
    // An export of this process running now, and a file of the user's.
    kept.push_back(e.path.parent_path() / (".marlovent-tmp-" + std::to_string(::getpid()) + "-7-x.zip"));
    std::ofstream(kept.back()) << "in flight";
    // Shares the prefix but has no process id after it, so matching on the prefix alone would
    // delete it.
    kept.push_back(e.path.parent_path() / ".marlovent-tmp-notes.txt");
    std::ofstream(kept.back()) << "the user's";
    kept.push_back(e.path);
  }
  // No export in this test went to the retention folder, yet its leftover must go too: the cleanup
  // covers that folder under the data folder by itself.
  left.push_back(killed_mid_export(data / RETENTION_BACKUPS_DIR_NAME, "retention.marloventbackup"));
  // A folder no export went to is never looked at.
  const fs::path elsewhere = killed_mid_export(world.folder() / "elsewhere", "d.zip");

  const auto removed = remove_leftover_export_temp_files(data);
  // Three export folders and the retention folder give four files. The count would also reveal a
  // deletion that the lists do not name.
  EXPECT_EQ(removed.files, left.size());
  EXPECT_EQ(removed.failed, 0u);
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(elsewhere));
}

// Each round records a new folder and then "same" again. If repeats took up places, "same" would
// push out the folders between, so it has to hold a single one.
TEST(ExportFolders, TheListKeepsEachFolderOnceAndOnlyTheLatest) {
  test_support::TempDir dir;
  for (std::size_t i = 0; i < EXPORT_FOLDERS_KEPT + 3; ++i) {
    ASSERT_TRUE(remember_export_folder(dir.path(), dir.path() / ("f" + std::to_string(i)) / "x.zip").has_value());
    ASSERT_TRUE(remember_export_folder(dir.path(), dir.path() / "same" / "y.zip").has_value());
  }
  // The loop recorded EXPORT_FOLDERS_KEPT + 3 folders besides "same", so f0 has dropped off the
  // list and the last one is still on it. The leftovers are made after the recording, which shows
  // that an entry does not need its folder to exist yet.
  const fs::path oldest = killed_mid_export(dir.path() / "f0", "x.zip");
  const fs::path newest = killed_mid_export(dir.path() / ("f" + std::to_string(EXPORT_FOLDERS_KEPT + 2)), "x.zip");
  const fs::path same = killed_mid_export(dir.path() / "same", "y.zip");
  (void)remove_leftover_export_temp_files(dir.path());
  // A leftover in a forgotten folder stays, as the cleanup visits the folders on the list and does
  // not search for others.
  EXPECT_TRUE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(newest));
  EXPECT_FALSE(fs::exists(same));
}

}  // namespace
}  // namespace marlovent::backup
