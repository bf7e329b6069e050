/*
 * Opens clipboard repositories on real files and checks what the open leaves on disk, which error
 * kind each failure gives, and how the connection lock behaves. The repository owns the
 * connection, and callers reach it through a guard from lock(), which must be released before the
 * next one is taken. Reopening the same path shows what was truly stored, and the file modes are
 * read straight from the file system.
 */
#include "storage/clipboard_repository.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/perf_log.h"
#include "search/fts_wait.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using Kind = ClipboardRepositoryError::Kind;
using test_support::rows;

// Runs a test body inside another current folder and always comes back.
class CurrentFolder {
 public:
  // The old folder is saved in the initializer, before the change, so the destructor has a place
  // to return to.
  explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() {
    // The overload with an error code does not throw, which matters in a destructor that may run
    // while another exception is unwinding.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

// Both members outlive the repositories, which are locals of the test bodies. The clock has to,
// because a repository hands back the very object it was given.
class RepositoryOpenTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  core::VirtualClock clock_;
};

TEST_F(RepositoryOpenTest, CreatesTheMissingPrivateFolderAndKeepsItsFoldersBesideTheFile) {
  const auto path = dir_ / "a" / "b" / "marlovent.sqlite3";
  auto repository = open_clipboard_repository(path, clock_);
  ASSERT_TRUE(repository.has_value()) << repository.error().debug_string();

  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // Both levels were missing, and each must be private, not only the innermost one.
  for (const auto& folder : {dir_ / "a", dir_ / "a" / "b"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // The write-ahead log is checked while the repository is still open, as SQLite normally removes
  // it when the last connection closes.
  for (const auto& file : {path, std::filesystem::path(path.string() + "-wal")}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(repository->database_path(), path);
  EXPECT_EQ(repository->images_dir(), dir_ / "a" / "b" / "clipboard-images");
  EXPECT_EQ(repository->collection_images_dir(), dir_ / "a" / "b" / "collection-images");
  EXPECT_EQ(repository->drag_temp_dir(), dir_ / "a" / "b" / "clipboard-drag-temp");
  // The code that writes into these folders creates them; the open does not.
  EXPECT_FALSE(std::filesystem::exists(repository->images_dir()));
  EXPECT_FALSE(std::filesystem::exists(repository->collection_images_dir()));
  EXPECT_FALSE(std::filesystem::exists(repository->drag_temp_dir()));
  EXPECT_EQ(&repository->clock(), &clock_);
}

TEST_F(RepositoryOpenTest, ALooseCopiedFolderIsMadePrivateAgain) {
  const auto data = dir_ / "restored";
  const auto path = data / "marlovent.sqlite3";
  {
    // The inner scope closes the store, so the modes are loosened on files that are not in use.
    auto first = open_clipboard_repository(path, clock_);
    ASSERT_TRUE(first.has_value()) << first.error().debug_string();
  }
  // As a copy with `cp -r` under umask 022 leaves it; the log files as a
  // store that ended without a checkpoint leaves them.
  const std::vector<std::filesystem::path> files{path,
                                                 data / "marlovent.sqlite3-wal",
                                                 data / "marlovent.sqlite3-shm",
                                                 data / "clipboard-images" / "1.png",
                                                 data / "clipboard-images" / "thumbnails" / "1.png",
                                                 data / "collection-images" / "2.png"};
  const std::vector<std::filesystem::path> folders{data / "clipboard-images", data / "clipboard-images" / "thumbnails",
                                                   data / "collection-images"};
  for (const auto& folder : folders) std::filesystem::create_directories(folder);
  for (const auto& file : files) {
    // Only missing files get the placeholder, so the real database from the first open is kept.
    if (!std::filesystem::exists(file)) std::ofstream(file) << "x";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  for (const auto& folder : folders) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // A link in the images folder is never followed to its target.
  const auto outside = dir_ / "outside.txt";
  std::ofstream(outside) << "not ours";
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  // Changing the mode through this link would turn outside.txt from 0644 into 0600, which the last
  // check would show.
  std::filesystem::create_symlink(outside, data / "clipboard-images" / "link.png");

  auto reopened = open_clipboard_repository(path, clock_);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().debug_string();
  // Reads the mode with lstat, so a link is not followed. On failure it gives 01000, which no mode
  // masked with 0777 can equal, so a missing file fails the comparison instead of passing by
  // chance.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 0777 : 01000;
  };
  for (const auto& file : files) {
    // SQLite may remove or replace the log files when it opens the store, so only files that still
    // exist are checked.
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(mode(file), 0600u) << file;
    }
  }
  for (const auto& folder : folders) EXPECT_EQ(mode(folder), 0700u) << folder;
  EXPECT_EQ(mode(outside), 0644u);
}

TEST_F(RepositoryOpenTest, AFileWhereTheFolderShouldBeIsAFileSystemError) {
  std::ofstream(dir_ / "blocker") << "not a folder";
  // The parent folders would have to be made below a regular file, which the system refuses with
  // "not a directory". The error must keep that code beside its general message.
  auto repository = open_clipboard_repository(dir_ / "blocker" / "data" / "marlovent.sqlite3", clock_);
  ASSERT_FALSE(repository.has_value());
  EXPECT_EQ(repository.error().kind(), Kind::Io);
  EXPECT_EQ(repository.error().message(), "file system error");
  ASSERT_NE(repository.error().io_error(), nullptr);
  EXPECT_EQ(*repository.error().io_error(), std::errc::not_a_directory);
}

TEST_F(RepositoryOpenTest, AFileThatIsNotADatabaseIsADatabaseError) {
  const auto path = dir_ / "marlovent.sqlite3";
  // The file has no SQLite header, so the open fails with SQLITE_NOTADB. The temporary stream
  // closes at the end of the statement, so the bytes are on file before the open.
  std::ofstream(path) << std::string(8192, 'x');
  auto repository = open_clipboard_repository(path, clock_);
  ASSERT_FALSE(repository.has_value());
  EXPECT_EQ(repository.error().kind(), Kind::Database);
  EXPECT_EQ(repository.error().message(), "database error");
  ASSERT_NE(repository.error().sqlite_error(), nullptr);
  EXPECT_EQ(repository.error().sqlite_error()->primary_code(), SQLITE_NOTADB);
  // The garbage is left as it was.
  EXPECT_EQ(std::filesystem::file_size(path), 8192u);
}

TEST_F(RepositoryOpenTest, APathBeginningWithFileIsAPlainFileNotAUri) {
  // Read as a URI this would be a throw-away in-memory database and every
  // history item would vanish at exit.
  const std::filesystem::path name = "file:marlovent.sqlite3?mode=memory&cache=shared";
  // The name has to be relative to begin with "file:", so the test moves into the temporary
  // folder. This object is declared first and so destroyed last, after the repositories have
  // closed.
  CurrentFolder inside(dir_.path());
  {
    auto repository = open_clipboard_repository(name, clock_);
    ASSERT_TRUE(repository.has_value()) << repository.error().debug_string();
    EXPECT_EQ(repository->database_path(), name);
    // A bare file name has no parent folder, so the folders beside it are placed under "." and not
    // under an empty path.
    EXPECT_EQ(repository->images_dir(), std::filesystem::path(".") / "clipboard-images");
    EXPECT_EQ(repository->drag_temp_dir(), std::filesystem::path(".") / "clipboard-drag-temp");
    auto guard = repository->lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(
        (*guard)->exec("INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                       "VALUES ('kept', 'text:kept', 't', 't')"));
  }
  // The whole string, query part included, is the file's name. A file called only
  // marlovent.sqlite3 would mean that it had been parsed as a URI.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / name));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "marlovent.sqlite3"));

  auto reopened = open_clipboard_repository(name, clock_);
  ASSERT_TRUE(reopened.has_value());
  auto guard = reopened->lock();
  ASSERT_TRUE(guard.has_value());
  // The item is read through a second open, so it came from the file and not from memory that
  // ended with the first repository.
  EXPECT_EQ(rows(**guard, "SELECT content FROM clipboard_items"), std::vector<std::string>{"kept"});
}

TEST_F(RepositoryOpenTest, APoisonedLockFailsEveryLaterOperationWithLock) {
  auto repository = open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
  ASSERT_TRUE(repository.has_value());
  try {
    auto guard = repository->lock();
    ASSERT_TRUE(guard.has_value());
    // The exception leaves while the guard is held, and the guard's destruction during unwinding
    // is what marks the lock as poisoned.
    throw std::runtime_error("store operation aborted half-way");
  } catch (const std::runtime_error&) {
  }
  // Two attempts show that a failed lock() does not clear the mark. The helper lock_connection
  // must report the same kind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = repository->lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), Kind::Lock);
    EXPECT_EQ(again.error().message(), "database lock was poisoned");
    EXPECT_FALSE(again.error().source().has_value());
  }
  EXPECT_EQ(lock_connection(*repository).error().kind(), Kind::Lock);
}

TEST_F(RepositoryOpenTest, ALockReleasedNormallyCanBeTakenAgain) {
  auto repository = open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
  ASSERT_TRUE(repository.has_value());
  // Shared the way the state registry shares it.
  auto shared = std::make_shared<ClipboardRepository>(std::move(*repository));
  for (int i = 0; i < 2; ++i) {
    // The guard ends with each pass of the loop, so the second pass shows that a normal release
    // leaves the lock usable. The 7 boards are those a new store starts with.
    auto guard = lock_connection(*shared);
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(test_support::scalar(**guard, "SELECT COUNT(*) FROM collection_boards"), 7);
  }
}

TEST_F(RepositoryOpenTest, TimingLogShowsMigrationIndexAndOpenInOrder) {
  if (!core::perf_enabled()) GTEST_SKIP() << "the timing log is off (set MARLOVENT_PERF=1 to check it)";
  // A rebuild left over from an earlier test could otherwise write its own line into the captured
  // log.
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  ::testing::internal::CaptureStderr();
  auto repository = open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(repository.has_value());

  const auto migration = log.find("operation=sqlite_schema_migration elapsed_ms=");
  const auto fts = log.find("operation=fts_initialization elapsed_ms=");
  const auto open = log.find("operation=repository_open elapsed_ms=");
  ASSERT_NE(migration, std::string::npos) << log;
  ASSERT_NE(fts, std::string::npos) << log;
  ASSERT_NE(open, std::string::npos) << log;
  EXPECT_LT(migration, fts);
  EXPECT_LT(fts, open);
  const std::string migration_line = log.substr(migration, log.find('\n', migration) - migration);
  // 11 is the length of "elapsed_ms=", so the search starts at the number. "elapsed_ms=1.25"
  // passes, while a further "name=value" on that line would be found.
  EXPECT_EQ(migration_line.find('=', migration_line.find("elapsed_ms=") + 11), std::string::npos)
      << "no fields expected: " << migration_line;
  // A new store still needs its first fill, but it has no items, so the work is done inline.
  EXPECT_NE(log.find("rebuild_needed=true background_rebuild=false\n", fts), std::string::npos) << log;
  EXPECT_NE(log.find("database=file\n", open), std::string::npos) << log;
}

}  // namespace
}  // namespace marlovent::storage
