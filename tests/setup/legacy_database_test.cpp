// Taking over the earlier product's database: when it happens, that the
// copy has every row (those still in the write-ahead log too), and that the
// earlier database is left as it was.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "setup/legacy_database.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace marlovent::shell {
namespace {

namespace fs = std::filesystem;

std::int64_t row_count(const fs::path& db) {
  auto connection = storage::Connection::open(db, SQLITE_OPEN_READONLY);
  if (!connection) return -1;
  auto count = connection->query_int64("SELECT count(*) FROM items");
  return count ? *count : -1;
}

class LegacyDatabaseTest : public ::testing::Test {
 protected:
  fs::path legacy() const { return dir / "AppData" / kLegacyDataFolder / kLegacyDatabaseFile; }
  fs::path target() const { return dir / "data" / "com.marlovent.app" / "marlovent.sqlite3"; }

  // An earlier database in WAL mode whose last rows are only in its log,
  // as when the earlier product is still running or did not close cleanly.
  storage::Connection make_legacy_with_rows_in_wal() {
    fs::create_directories(legacy().parent_path());
    auto c = storage::open_database_file(legacy());
    EXPECT_TRUE(c.has_value());
    EXPECT_TRUE(c->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                        "CREATE TABLE items(id INTEGER PRIMARY KEY, content TEXT);"
                        "INSERT INTO items(content) VALUES ('a'), ('b'), ('c');")
                    .has_value());
    return std::move(*c);
  }

  test_support::TempDir dir;
};

TEST_F(LegacyDatabaseTest, RowsStillInTheWriteAheadLogAreCopied) {
  auto open = make_legacy_with_rows_in_wal();
  // The fault a plain file copy has: the main file alone lacks the rows.
  fs::create_directories(dir / "plain");
  fs::copy_file(legacy(), dir / "plain" / "copy.sqlite3");
  EXPECT_NE(row_count(dir / "plain" / "copy.sqlite3"), 3);

  ASSERT_EQ(take_over_legacy_database(target(), dir / "AppData").value(), LegacyTakeOver::Copied);
  EXPECT_EQ(row_count(target()), 3);
  EXPECT_TRUE(fs::exists(legacy()));
  EXPECT_EQ(row_count(legacy()), 3);
  struct stat info{};
  ASSERT_EQ(::stat(target().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(target().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(target().string() + ".takeover"));
}

TEST_F(LegacyDatabaseTest, AnExistingDatabaseIsNeverReplaced) {
  auto open = make_legacy_with_rows_in_wal();
  fs::create_directories(target().parent_path());
  auto ours = storage::open_database_file(target());
  ASSERT_TRUE(ours->exec("CREATE TABLE items(id INTEGER PRIMARY KEY); INSERT INTO items DEFAULT VALUES;").has_value());
  EXPECT_EQ(take_over_legacy_database(target(), dir / "AppData").value(), LegacyTakeOver::NotNeeded);
  EXPECT_EQ(row_count(target()), 1);
}

TEST_F(LegacyDatabaseTest, NothingHappensWithoutAppdataOrWithoutTheEarlierDatabase) {
  auto open = make_legacy_with_rows_in_wal();
  EXPECT_EQ(take_over_legacy_database(target(), std::nullopt).value(), LegacyTakeOver::NotNeeded);
  EXPECT_EQ(take_over_legacy_database(target(), dir / "Elsewhere").value(), LegacyTakeOver::NotNeeded);
  // A relative APPDATA would name a folder below wherever the process runs.
  EXPECT_EQ(take_over_legacy_database(target(), fs::path("AppData")).value(), LegacyTakeOver::NotNeeded);
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(LegacyDatabaseTest, AFailedCopyIsAnErrorAndLeavesNoDatabase) {
  fs::create_directories(legacy().parent_path());
  std::ofstream(legacy()) << "this is not a database, but it is long enough to have a header of sorts.";
  const auto taken = take_over_legacy_database(target(), dir / "AppData");
  ASSERT_FALSE(taken.has_value());
  EXPECT_TRUE(taken.error().starts_with("database error")) << taken.error();
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(target().string() + ".takeover"));
}

TEST_F(LegacyDatabaseTest, AFolderThatCannotBeMadeIsAnError) {
  auto open = make_legacy_with_rows_in_wal();
  std::ofstream(dir / "data") << "a file where the folder should be";
  EXPECT_EQ(take_over_legacy_database(target(), dir / "AppData").error(), "file system error");
}

}  // namespace
}  // namespace marlovent::shell
