/*
 * Checks how a copied list of paths becomes one clipboard item with a row for each non-blank path,
 * and how the state of those paths on disk is recorded and refreshed. The fixture turns file
 * history on before its tests, writes real files under the test directory and saves through the
 * repository. Results are mostly read back with SQL, so the comparison is with what the database
 * holds. Functions that need a connection are called while the repository lock is held. The last
 * test covers the order of database commit and file deletion when old items are pruned.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history/file_items.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

namespace fs = std::filesystem;

// SQLite counts rows touched by INSERT, UPDATE and DELETE since the connection was opened. An
// UPDATE that sets a column to the value it already has counts too, so two equal readings mean
// that no such statement touched a row in between.
std::int64_t sqlite_total_changes(storage::Connection& connection) {
  return sqlite3_total_changes64(connection.handle());
}

class SaveFileListTest : public test_support::StoreTest {
 protected:
  // File history is off by default, so without this setting the saves below would come back as
  // Ignored.
  void SetUp() override { set_setting("file_history_enabled", "true"); }

  // A failed save is recorded as a test failure and then reads as Ignored, so the test can run on.
  // The message calls error() only when the check has failed, because error() may not be read from
  // a result that holds a value.
  SaveOutcome save(const std::vector<fs::path>& paths, std::optional<std::string> source = std::string("files.exe")) {
    auto outcome = save_file_paths(repo(), paths, source);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().debug_string();
    return outcome.value_or(SaveOutcome::Ignored);
  }

  fs::path file(const std::string& name, std::string_view bytes = "1234") {
    const fs::path path = dir_ / "files" / name;
    write_file(path, bytes);
    return path;
  }
};

TEST_F(SaveFileListTest, TheSwitchGatesEveryListAlsoWithoutASource) {
  set_setting("file_history_enabled", "false");
  const fs::path a = file("a.txt");
  EXPECT_EQ(save({a}), SaveOutcome::Ignored);
  // Without a source there is no application to judge by, so this shows that the setting alone
  // stops the list.
  EXPECT_EQ(save({a}, std::nullopt), SaveOutcome::Ignored);
  ASSERT_TRUE(db().exec("DELETE FROM app_settings").has_value());  // the default is off
  EXPECT_EQ(save({a}, std::nullopt), SaveOutcome::Ignored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  // The value "1" switches the history on just as "true" does in SetUp.
  set_setting("file_history_enabled", "1");
  EXPECT_EQ(save({a}, std::nullopt), SaveOutcome::Saved);
}

TEST_F(SaveFileListTest, AListLongerThanTheCapIsNotKept) {
  std::vector<fs::path> paths;
  // None of these files is created. A list is judged by its length, and a path need not exist to
  // be stored.
  for (std::size_t i = 0; i < 100'000; ++i) paths.push_back(dir_ / "many" / ("f" + std::to_string(i)));
  EXPECT_EQ(save(paths), SaveOutcome::Ignored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_file_items"), 0);
  // At the cap the list is kept whole.
  paths.resize(FILE_LIST_MAX_PATHS + 1);
  // The cap is inclusive: 10,001 paths are refused as a whole rather than cut down to 10,000, and
  // the next size down is saved.
  EXPECT_EQ(save(paths), SaveOutcome::Ignored);
  paths.resize(FILE_LIST_MAX_PATHS);
  EXPECT_EQ(save(paths), SaveOutcome::Saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_file_items"), 10'000);
}

TEST_F(SaveFileListTest, EmptyAndBlankListsAreIgnored) {
  EXPECT_EQ(save({}), SaveOutcome::Ignored);
  // U+3000, the ideographic space, counts as blank just as an ASCII space does.
  EXPECT_EQ(save({" ", "\u3000"}), SaveOutcome::Ignored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

TEST_F(SaveFileListTest, BlankPathsKeepTheirPositions) {
  const fs::path a = file("a.txt");
  const fs::path c = file("c.txt");
  // A position is the index in the list as it was copied. The blank path uses up index 1, so the
  // two rows get 0 and 2, while the joined content skips it and has two lines.
  ASSERT_EQ(save({a, "  ", c}), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT content, item_kind FROM clipboard_items"),
            (std::vector<std::string>{a.string() + "\n" + c.string() + "|file"}));
  EXPECT_EQ(query("SELECT position, file_name FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{"0|a.txt", "2|c.txt"}));
  EXPECT_TRUE(query("SELECT content_hash FROM clipboard_items")[0].starts_with("file:"));
}

TEST_F(SaveFileListTest, TheSameFilesInAnotherOrderRefreshTheOneItem) {
  const fs::path a = file("a.txt");
  const fs::path b = file("b.txt");
  ASSERT_EQ(save({a, b}, std::string("first.exe")), SaveOutcome::Saved);
  // Marker values that no save would produce show which columns the next save leaves alone and
  // which it writes.
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = 'p', created_at = 'c', last_copied_at = 'old'")
                  .has_value());
  // The item is found again although the paths come in another order, so its hash cannot depend on
  // that order. The id, creation time and pin stay, while the source, the copy time and the file
  // rows follow the latest copy.
  ASSERT_EQ(save({b, a}, std::string("second.exe")), SaveOutcome::Saved);
  EXPECT_EQ(query("SELECT id, created_at, pinned_at, source_app_key, last_copied_at != 'old' FROM clipboard_items"),
            (std::vector<std::string>{"1|c|p|second|1"}));
  EXPECT_EQ(query("SELECT position, file_name FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{"0|b.txt", "1|a.txt"}));
}

TEST(FileItemMetadata, WhatTheFileSystemSaysOfEachPath) {
  test_support::TempDir dir;
  test_support::StoreTest::write_file(dir / "report.final.PDF", "12345");
  test_support::StoreTest::write_file(dir / ".hidden", "x");
  fs::create_directories(dir / "folder.d");
  // The target holds 5 bytes, so a size that followed the link would show up as 5 instead of an
  // empty value.
  fs::create_symlink(dir / "report.final.PDF", dir / "link.txt");

  const auto pdf = file_item_metadata_from_path(0, dir / "report.final.PDF").value();
  EXPECT_EQ(pdf.file_name, "report.final.PDF");
  // The extension is what follows the last dot, with its case kept: "report.final.PDF" gives
  // "PDF", not "final.PDF" or "pdf".
  EXPECT_EQ(pdf.extension, "PDF");
  EXPECT_EQ(pdf.size_bytes, 5);
  EXPECT_EQ(pdf.exists_at_last_check, true);
  EXPECT_FALSE(pdf.is_directory);

  const auto hidden = file_item_metadata_from_path(1, dir / ".hidden").value();
  // A leading dot marks a hidden name and starts no extension.
  EXPECT_EQ(hidden.extension, std::nullopt);

  const auto folder = file_item_metadata_from_path(2, dir / "folder.d").value();
  EXPECT_TRUE(folder.is_directory);
  // A directory has no extension even when its name contains a dot, and no size either.
  EXPECT_EQ(folder.extension, std::nullopt);
  EXPECT_EQ(folder.size_bytes, std::nullopt);

  const auto link = file_item_metadata_from_path(3, dir / "link.txt").value();
  EXPECT_FALSE(link.is_directory);
  EXPECT_EQ(link.size_bytes, std::nullopt) << "a link is not measured";
  EXPECT_EQ(link.exists_at_last_check, true);

  // A path with nothing behind it still yields metadata. What the name alone can tell, such as the
  // extension, is filled in, and the size stays empty.
  const auto missing = file_item_metadata_from_path(4, dir / "gone.bin").value();
  EXPECT_EQ(missing.exists_at_last_check, false);
  EXPECT_FALSE(missing.is_directory);
  EXPECT_EQ(missing.size_bytes, std::nullopt);
  EXPECT_EQ(missing.extension, "bin");
  EXPECT_EQ(missing.position, 4);

  const auto root = file_item_metadata_from_path(5, "/").value();
  // The root has no last component, so the path itself serves as the file name.
  EXPECT_EQ(root.file_name, "/");
  // White space alone gives no item, but white space around a real path is part of the path and is
  // not trimmed.
  EXPECT_EQ(file_item_metadata_from_path(6, " \t"), std::nullopt);
  EXPECT_EQ(file_item_metadata_from_path(7, " /x/y.txt ").value().file_path, " /x/y.txt ");
}

TEST(FileItemMetadata, PathsAreStoredExactlySoTheFileIsFoundAgain) {
  test_support::TempDir dir;
  // Each name would point to another file, or to none, if its outer white space were trimmed
  // before storing.
  for (const std::string name : {"ends in a space ", " starts with one", "tab\t", "\u3000wide"}) {
    SCOPED_TRACE(name);
    test_support::StoreTest::write_file(dir / name, "x");
    const auto item = file_item_metadata_from_path(0, dir / name).value();
    EXPECT_EQ(item.file_path, (dir / name).string());
    EXPECT_TRUE(item.exists_at_last_check);
    EXPECT_TRUE(fs::exists(item.file_path));
  }
}

TEST_F(SaveFileListTest, ARefreshWritesOnlyChangedExistenceFlags) {
  const fs::path a = file("a.txt");
  const fs::path b = file("b.txt");
  ASSERT_EQ(save({a, b}), SaveOutcome::Saved);
  fs::remove(a);
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  // With true as the last argument the disk is asked again and the stored flags are brought up to
  // date. The file at position 0 was removed after the save, so its flag goes from 1 to 0 and the
  // other one stays.
  auto map = file_item_enrichment(**guard, {1}, true).value();
  ASSERT_EQ(map[1].size(), 2u);
  EXPECT_EQ(map[1][0].exists_at_last_check, false);
  EXPECT_EQ(map[1][1].exists_at_last_check, true);
  EXPECT_EQ(query("SELECT exists_at_last_check FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{"0", "1"}));
  const auto changes_before = sqlite_total_changes(**guard);
  ASSERT_TRUE(file_item_enrichment(**guard, {1}, true).has_value());
  EXPECT_EQ(sqlite_total_changes(**guard), changes_before) << "a second refresh writes nothing";
  // An empty id list is valid and gives an empty map.
  EXPECT_TRUE(file_item_enrichment(**guard, {}, true).value().empty());
  ASSERT_TRUE(refresh_file_item_existence(**guard).has_value());
}

TEST(SqlPlaceholders, JoinsQuestionMarksWithCommas) {
  EXPECT_EQ(sql_placeholders(0), "");
  EXPECT_EQ(sql_placeholders(1), "?");
  EXPECT_EQ(sql_placeholders(3), "?,?,?");
}

TEST_F(SaveFileListTest, FileRowsAreReadAcrossChunksAndForBackups) {
  // The item table starts empty, so the rows get the ids 1 to 1200, and each item receives one
  // file row whose path is the item's content.
  ASSERT_TRUE(db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
                        "SELECT '/f' || i, 'h' || i, 'file', 'x', 'x' FROM n;"
                        "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, "
                        "size_bytes, position) SELECT id, content, 'f', 0, 7, 0 FROM clipboard_items")
                  .has_value());
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 1; i <= 1200; ++i) ids.push_back(i);
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(file_item_enrichment(**guard, ids, false).value().size(), 1200u);
  // attach_file_items fills whatever struct the caller names, so this local type has to offer
  // members with these names.
  struct BackupFile {
    std::string file_path, file_name;
    std::optional<std::string> extension;
    bool is_directory = false;
    std::optional<std::int64_t> size_bytes;
    std::optional<bool> exists_at_last_check;
    std::int64_t position = 0;
  };
  const auto backup = attach_file_items<BackupFile>(**guard, 1200).value();
  ASSERT_EQ(backup.size(), 1u);
  EXPECT_EQ(backup[0].file_path, "/f1200");
  EXPECT_EQ(backup[0].size_bytes, 7);
  // An unknown item id gives an empty list, not an error.
  EXPECT_TRUE(attach_file_items<BackupFile>(**guard, 5000).value().empty());
}

TEST_F(SaveFileListTest, PrunedImageFilesStayWhenTheSaveRollsBack) {
  set_setting("history_retention_limit", "100");
  const std::string name = "image_" + std::string(64, 'd') + ".png";
  // The image is older than the 100 texts, so it is the first to go once the limit of 100 is
  // passed.
  const auto image = insert_item("image", "", "2025-01-01T00:00:00.000Z", std::nullopt, name);
  for (int i = 0; i < 100; ++i) insert_item("text", "t" + std::to_string(i), "2025-06-01T00:00:00.000Z");
  write_file(images_dir() / name, "png");
  // A deferred reference to the image row lets the prune's delete run and
  // makes the commit fail, as any late failure would.
  ASSERT_TRUE(db().exec("CREATE TABLE pin_guard (item_id INTEGER REFERENCES clipboard_items(id) "
                        "DEFERRABLE INITIALLY DEFERRED); INSERT INTO pin_guard VALUES (" +
                        std::to_string(image) + ")")
                  .has_value());
  // The new item makes 102 rows, and pruning deletes the image row before the commit fails. The
  // image file may be deleted only after a successful commit, or the restored row would point to
  // nothing.
  auto failed = save_file_paths(repo(), {file("x.txt")}, std::string("files.exe"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), storage::ClipboardRepositoryError::Kind::Database);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(image)), 1);
  EXPECT_TRUE(fs::exists(images_dir() / name)) << "the row came back; so must its file";
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'file'"), 0);

  ASSERT_TRUE(db().exec("DROP TABLE pin_guard").has_value());
  // With the reference gone the same save commits, and now both the row and its file disappear.
  ASSERT_EQ(save({file("x.txt")}), SaveOutcome::Saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(image)), 0);
  EXPECT_FALSE(fs::exists(images_dir() / name));
}

}  // namespace
}  // namespace marlovent::history
