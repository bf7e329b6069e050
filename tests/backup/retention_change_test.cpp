/*
 * Tests the change of the history retention limit: a preview counts what would go, and applying
 * the change backs up the oldest unpinned items, deletes them and stores the new limit. The tests
 * that need a history fill a fresh MaintenanceStore, call the functions through its repository,
 * and then compare the database rows, the stored setting and the backup folder. A backup that
 * cannot be completed must leave the rows and the setting as they were, so the failure tests check
 * these together. Backup names come from the store's clock, which lets the tests expect exact file
 * names.
 */
#include "backup/retention_change.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "history/maintenance_store.h"
#include "backup/retention_backup.h"
#include "support/process.h"

namespace marlovent::backup {
namespace {

using test_support::MaintenanceStore;

// The scripts lie in an oracles folder beside the fixtures folder, so the path is built from the
// parent of the fixtures path.
std::filesystem::path oracle_script() {
  return std::filesystem::path(MARLOVENT_TEST_FIXTURES).parent_path() / "oracles" / "retention_backup_check.py";
}

// "(none)" stands for a missing row, which lets a test tell a limit that was never stored from one
// stored with the default value.
std::string stored_limit(MaintenanceStore& store) {
  const auto values = store.texts("SELECT value FROM app_settings WHERE key = 'history_retention_limit'");
  return values.empty() ? std::string("(none)") : values.front();
}

std::vector<std::filesystem::path> backups(MaintenanceStore& store) {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  // With the error code, a folder that does not exist gives an empty list instead of an exception;
  // the tests that expect no backup may run before the folder is made. Every entry is listed, so a
  // leftover temporary file would show up too.
  for (const auto& entry : std::filesystem::directory_iterator(retention_backups_dir(store.images_dir()), error)) {
    out.push_back(entry.path());
  }
  // Directory order is unspecified, so the list is sorted to be the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// `unpinned` text items copied a second apart (content "item N"), then
// `pinned` pinned ones after them.
void fill(MaintenanceStore& store, int unpinned, int pinned) {
  // Times are in milliseconds. A higher number means a newer item, so the lowest numbers are the
  // first to go.
  for (int i = 0; i < unpinned; ++i) store.insert_text("item " + std::to_string(i), i * 1000);
  for (int i = 0; i < pinned; ++i) store.insert_text("pinned " + std::to_string(i), 1'000'000 + i, true);
}

// Only unpinned items count against the limit: 150 against 100 leaves 50 to delete, and the 3
// pinned ones are reported but not subtracted. Outer spaces are dropped, but the word must
// otherwise match exactly, so "Unlimited", "250" and the empty text fall back to "1000", which is
// above 150 and deletes nothing.
TEST(RetentionPreview, ReadsTheLimitWordAndCountsWhatWouldGo) {
  MaintenanceStore store;
  fill(store, 150, 3);
  struct Case {
    const char* argument;
    const char* word;
    std::uint64_t will_delete;
  } cases[] = {
      {"100", "100", 50}, {" 500 ", "500", 0}, {"unlimited", "unlimited", 0}, {"Unlimited", "1000", 0},
      {"abc", "1000", 0}, {"", "1000", 0},     {"5000", "5000", 0},           {"250", "1000", 0},
  };
  for (const auto& c : cases) {
    auto preview = preview_history_retention_change(store.repository(), c.argument);
    ASSERT_TRUE(preview.has_value()) << c.argument;
    EXPECT_EQ(*preview, (HistoryRetentionPreview{150, 3, c.word, c.will_delete})) << c.argument;
  }
  // Comparing the dumped text also fixes the order of the keys and that the limit is sent as a
  // string, even when it is a number.
  EXPECT_EQ(to_json_value(HistoryRetentionPreview{150, 3, "100", 50}).dump(),
            R"({"currentUnpinnedItems":150,"pinnedItems":3,"newLimit":"100","willDeleteItems":50})");
}

TEST(RetentionChange, BacksUpTheFiftyOldestThenDeletesExactlyThose) {
  MaintenanceStore store;
  // The old limit is stored first because the backup records it next to the new one, and the
  // script checks both.
  store.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('history_retention_limit', 'unlimited', 't')");
  // The oldest rows hold every kind; the image carries a thumbnail.
  const auto image = store.insert_image(7, 0, /*with_thumbnail=*/true);
  store.insert_rich_text("rich plain", "<b>日本語</b>", "{\\rtf1 x}", 1000);
  store.insert_file_list({{"/tmp/does-not-matter.txt", false}, {"/tmp/other", std::nullopt}}, 2000);
  for (int i = 3; i < 150; ++i) store.insert_text("item " + std::to_string(i), i * 1000);
  // The pinned items are given times 0 to 2, among the oldest of all, so they would be deleted if
  // age alone decided.
  for (int i = 0; i < 3; ++i) store.insert_text("pinned " + std::to_string(i), i, /*pinned=*/true);

  auto result = apply_history_retention_limit(store.repository(), "100");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->deleted_items, 50u);
  // One image item accounts for two files, the picture and its thumbnail.
  EXPECT_EQ(result->deleted_image_files, 2u);
  EXPECT_EQ(result->failed_image_files, 0u);
  ASSERT_TRUE(result->backup_file_path.has_value());

  // 100 unpinned items stay and the 3 pinned ones come on top.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 103);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 3);
  // The edge of the cut: the image, the rich text, the file list and items 3 to 49 make 3 + 47 =
  // 50 deleted, so item 50 is the oldest unpinned one left.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'item 49'"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'item 50'"), 1);
  EXPECT_EQ(stored_limit(store), "100");
  EXPECT_FALSE(std::filesystem::exists(image.path));

  const std::filesystem::path backup = *result->backup_file_path;
  EXPECT_EQ(backup.parent_path(), store.data_dir() / "retention-backups");
  EXPECT_EQ(backup.filename(), "Marlovent_RetentionBackup_20260101_000000.marloventbackup");
  // The backup holds clipboard contents, so only the owner may read or write it.
  EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto checked = test_support::run_process({"/usr/bin/python3", oracle_script().string(), backup.string(),
                                                  "--items", "50", "--old-limit", "unlimited", "--new-limit", "100"});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const auto report = core::parse_json(checked.out);
  ASSERT_TRUE(report.has_value()) << checked.out;
  // The backup lists its items oldest first. An image has empty content, and a file list has its
  // paths joined by a newline.
  std::vector<std::string> expected_contents = {"", "rich plain", "/tmp/does-not-matter.txt\n/tmp/other"};
  for (int i = 3; i < 50; ++i) expected_contents.push_back("item " + std::to_string(i));
  EXPECT_EQ((*report)["contents"].get<std::vector<std::string>>(), expected_contents);
  EXPECT_EQ((*report)["kinds"][0], "image");
  EXPECT_EQ((*report)["kinds"][1], "rich_text");
  EXPECT_EQ((*report)["kinds"][2], "file");
}

// The limit is stored even when no item has to go. Exactly 100 items under a limit of 100 is not
// over it, and a word that is not accepted is stored as the default it was read as, not as it was
// typed.
TEST(RetentionChange, NothingToRemoveStoresTheWordWithoutABackup) {
  struct Case {
    const char* argument;
    int unpinned;
    const char* stored;
  } cases[] = {
      {"unlimited", 150, "unlimited"},
      {"500", 150, "500"},
      {"100", 100, "100"},
      {"Unlimited", 10, "1000"},
  };
  for (const auto& c : cases) {
    MaintenanceStore store;
    fill(store, c.unpinned, 2);
    auto result = apply_history_retention_limit(store.repository(), c.argument);
    ASSERT_TRUE(result.has_value()) << c.argument;
    EXPECT_EQ(*result, HistoryRetentionApplyResult{}) << c.argument;
    EXPECT_EQ(to_json_value(*result).dump(),
              R"({"deletedItems":0,"deletedImageFiles":0,"failedImageFiles":0,"backupFilePath":null})");
    EXPECT_EQ(stored_limit(store), c.stored);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), c.unpinned + 2);
    EXPECT_TRUE(backups(store).empty()) << c.argument;
  }
}

// 99 newer items and two at time 5000 make 101, so a limit of 100 removes one of the two. The
// first inserted has the lower id and goes.
TEST(RetentionChange, OfTwoItemsCopiedAtTheSameInstantTheLowerIdGoes) {
  MaintenanceStore store;
  for (int i = 0; i < 99; ++i) store.insert_text("newer " + std::to_string(i), 10'000 + i);
  const auto lower = store.insert_text("tie low", 5000);
  store.insert_text("tie high", 5000);
  auto change = apply_retention_limit_with_backup(store.repository(), "100");
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->deletion.deleted_items, 1u);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(lower)), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'tie high'"), 1);
}

TEST(RetentionChange, ASecondChangeInTheSameSecondTakesTheNextNumber) {
  MaintenanceStore store;
  fill(store, 120, 0);
  ASSERT_TRUE(apply_history_retention_limit(store.repository(), "500").has_value());  // nothing to go
  // The change to "500" wrote no backup, so the plain name is still free here. This call removes
  // 20 of 120 items; the next one has 130 and removes 30, at the same clock second, and so needs
  // the suffix _1.
  auto first = apply_history_retention_limit(store.repository(), "100");
  for (int i = 0; i < 30; ++i) store.insert_text("more " + std::to_string(i), 500'000 + i);
  auto second = apply_history_retention_limit(store.repository(), "100");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(std::filesystem::path(*first->backup_file_path).filename(),
            "Marlovent_RetentionBackup_20260101_000000.marloventbackup");
  EXPECT_EQ(std::filesystem::path(*second->backup_file_path).filename(),
            "Marlovent_RetentionBackup_20260101_000000_1.marloventbackup");
}

TEST(RetentionChange, NeverOverwritesAnEntryAndFailsBeforeAnyChangeWhenEveryNameIsTaken) {
  MaintenanceStore store;
  fill(store, 110, 0);
  const auto folder = retention_backups_dir(store.images_dir());
  std::filesystem::create_directories(folder);
  const std::int64_t now = store.clock().unix_ms();
  // Number 0 is the name without a suffix. The loop and the link below take all 1000 names of this
  // second.
  for (int number = 0; number <= RETENTION_BACKUP_MAX_NUMBER; ++number) {
    if (number == 998) continue;
    test_support::write_file(folder / retention_backup_file_name(now, number), "keep me");
  }
  // A dangling link still takes its name.
  std::filesystem::create_symlink(folder / "nowhere", folder / retention_backup_file_name(now, 998));

  auto result = apply_history_retention_limit(store.repository(), "100");
  // With no name free, the change has to fail before the delete and before the setting is stored;
  // the row count and the "(none)" below show that neither happened.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "保存件数を変更できませんでした。履歴は削除されていません。");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 110);
  EXPECT_EQ(stored_limit(store), "(none)");
  EXPECT_EQ(test_support::read_file(folder / retention_backup_file_name(now, 999)), "keep me");
  EXPECT_EQ(backups(store).size(), 1000u) << "no temporary file is left behind";

  // Freeing a single name in the middle is enough: the search passes the taken numbers and uses
  // 500, leaving the others untouched.
  std::filesystem::remove(folder / retention_backup_file_name(now, 500));
  auto freed = apply_history_retention_limit(store.repository(), "100");
  ASSERT_TRUE(freed.has_value());
  EXPECT_EQ(std::filesystem::path(*freed->backup_file_path).filename(), retention_backup_file_name(now, 500));
  EXPECT_EQ(test_support::read_file(folder / retention_backup_file_name(now, 0)), "keep me");
}

// Each case puts one damaged item at time 0 and adds 100 newer ones, so the damaged item is
// exactly the one that a limit of 100 would remove. It must not be deleted without a full copy, so
// all 101 rows stay, no limit is stored and no backup file remains.
TEST(RetentionChange, AnItemThatCannotBeBackedUpWhollyStopsTheChange) {
  struct Case {
    const char* what;
    void (*prepare)(MaintenanceStore&);
  } cases[] = {
      {"image file removed by hand", [](MaintenanceStore& s) { s.insert_image(1, 0, false, /*write_png=*/false); }},
      {"image file altered",
       [](MaintenanceStore& s) { test_support::write_file(s.insert_image(2, 0).path, "not the png"); }},
      {"rich text without its parts",
       [](MaintenanceStore& s) { s.insert_item("rich_text", "orphan", "rich_text:x", 0); }},
  };
  for (const auto& c : cases) {
    MaintenanceStore store;
    c.prepare(store);
    for (int i = 1; i <= 100; ++i) store.insert_text("item " + std::to_string(i), i * 1000);
    auto change = apply_retention_limit_with_backup(store.repository(), "100");
    ASSERT_FALSE(change.has_value()) << c.what;
    EXPECT_EQ(change.error().kind(), backup::HistoryBackupError::Kind::InvalidItem) << c.what;
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 101) << c.what;
    EXPECT_EQ(stored_limit(store), "(none)") << c.what;
    EXPECT_TRUE(backups(store).empty()) << c.what;
  }
}

TEST(RetentionChange, APoisonedLockChangesNothing) {
  MaintenanceStore store;
  fill(store, 120, 0);
  store.poison();
  auto change = apply_retention_limit_with_backup(store.repository(), "100");
  ASSERT_FALSE(change.has_value());
  // The repository's error is carried inside the backup error; the pointer is checked first
  // because the next line reads through it.
  ASSERT_NE(change.error().repository_error(), nullptr);
  EXPECT_EQ(change.error().repository_error()->kind(), storage::ClipboardRepositoryError::Kind::Lock);
  EXPECT_EQ(preview_history_retention_change(store.repository(), "100").error(),
            "履歴の保存件数の変更内容を確認できませんでした");
}

// The milliseconds are cut off, so .123 does not show in the name, and number 0 adds no suffix.
TEST(RetentionBackupName, FormatsTheUtcTimeAndTheNumber) {
  const std::int64_t t = 1'741'943'702'123;  // 2025-03-14T09:15:02.123Z
  EXPECT_EQ(retention_backup_file_name(t, 0), "Marlovent_RetentionBackup_20250314_091502.marloventbackup");
  EXPECT_EQ(retention_backup_file_name(t, 999), "Marlovent_RetentionBackup_20250314_091502_999.marloventbackup");
}

}  // namespace
}  // namespace marlovent::backup
