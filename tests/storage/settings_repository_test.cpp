// The settings store's own connection, its three statements and its lock.
#include <array>
#include <fstream>

#include <gtest/gtest.h>

#include "core/time.h"
#include "settings/load_settings.h"
#include "settings/switch_settings.h"
#include "settings/settings_test_support.h"
#include "storage/clipboard_repository.h"

namespace marlovent::storage {
namespace {

using test_support::SettingsStore;

// The folder "nested" is not made by the test itself, so opening a store has to cope with a parent
// folder that may not be there yet.
TEST(SettingsRepository, OpensBesideTheHistoryStoreAndSharesItsTable) {
  test_support::TempDir dir;
  core::VirtualClock clock;
  const auto path = dir.path() / "nested" / "marlovent.sqlite3";
  auto history = open_clipboard_repository(path, clock);
  ASSERT_TRUE(history) << history.error().debug_string();
  auto settings = open_settings_repository(path, clock);
  ASSERT_TRUE(settings) << settings.error().debug_string();
  ASSERT_TRUE(write_setting(*settings, "file_history_enabled", "true"));
  // The history store sees the row over its own connection.
  auto guard = history->lock();
  ASSERT_TRUE(guard);
  auto statement = (*guard)->prepare("SELECT value FROM app_settings WHERE key = 'file_history_enabled'");
  ASSERT_TRUE(statement);
  // The star takes the row flag out of the step's result. Without it the assertion would also hold
  // for a query that ran well and found no row.
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(statement->column_text(0), "true");
}

// The history's revision follows every commit to the file: an open window
// reads its list again when it moves, so a value saved again as it is (the
// window's size on every show) must leave it where it was.
TEST(SettingsRepository, AValueWrittenAgainAsItIsLeavesTheHistoryRevisionAlone) {
  test_support::TempDir dir;
  core::VirtualClock clock;
  const auto path = dir.path() / "marlovent.sqlite3";
  auto history = open_clipboard_repository(path, clock);
  ASSERT_TRUE(history) << history.error().debug_string();
  auto settings = open_settings_repository(path, clock);
  ASSERT_TRUE(settings) << settings.error().debug_string();
  const std::array<SettingWrite, 2> size = {SettingWrite{"window_width", "480"}, SettingWrite{"window_height", "640"}};
  ASSERT_TRUE(write_settings(*settings, size));
  // The revision is read after the first write, so the two rows going in are not counted and later
  // movement comes from the repeated writes.
  const auto before = history->history_revision();
  ASSERT_TRUE(before);
  // With the clock five seconds on, a rewrite that merely refreshed the row's time would store
  // different bytes and show up as a moved revision.
  clock.advance_ms(5'000);
  ASSERT_TRUE(write_settings(*settings, size));
  ASSERT_TRUE(write_setting(*settings, "window_width", "480"));
  EXPECT_EQ(history->history_revision().value(), *before);
  // The counter-check: a value that really differs, 520 after 480, must move the revision. A
  // revision that never moved would otherwise pass the comparison above.
  ASSERT_TRUE(write_setting(*settings, "window_width", "520"));
  EXPECT_NE(history->history_revision().value(), *before);
  EXPECT_EQ(read_setting(*settings, "window_width").value(), "520");
}

TEST(SettingsRepository, FolderThatCannotBeMadeIsAFileSystemError) {
  test_support::TempDir dir;
  core::VirtualClock clock;
  { std::ofstream(dir.path() / "blocker") << "x"; }
  // "blocker" is a plain file, so no folder can be made below it, whatever rights the test runs
  // with. The failure therefore comes from making the folder and not from SQLite.
  auto opened = open_settings_repository(dir.path() / "blocker" / "data" / "marlovent.sqlite3", clock);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), SettingsRepositoryError::Kind::Io);
  EXPECT_EQ(opened.error().message(), "file system error");
}

TEST(SettingsRepository, AFileThatIsNoDatabaseIsADatabaseError) {
  test_support::TempDir dir;
  core::VirtualClock clock;
  { std::ofstream(dir.path() / "marlovent.sqlite3") << std::string(4096, 'x'); }
  // SQLite reads a file's header at the first access and not when the handle is opened, so the
  // repository must touch the database while opening for this error to appear here. The block
  // above closes the stream first, which puts all 4096 bytes in the file.
  auto opened = open_settings_repository(dir.path() / "marlovent.sqlite3", clock);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), SettingsRepositoryError::Kind::Database);
  EXPECT_EQ(opened.error().message(), "database error");
}

TEST(SettingsRepository, OneRowPerKeyHoldingTheLastWriteAndItsTime) {
  SettingsStore store;
  // 1,767,225,600,000 ms is 2026-01-01T00:00:00Z, so this is five seconds later. The 42 ms added
  // below give the expected 00:00:05.042.
  store.clock().set_unix_ms(1'767'225'605'000);  // a whole second
  ASSERT_TRUE(write_setting(store.repo(), "app_theme", "dark"));
  store.clock().advance_ms(42);
  // The second value differs from the first, so this write replaces both the value and the time in
  // the one row for the key.
  ASSERT_TRUE(write_setting(store.repo(), "app_theme", "light"));
  EXPECT_EQ(store.row_count(), 1);
  EXPECT_EQ(store.raw("app_theme"), "light");

  auto guard = store.repo().lock();
  ASSERT_TRUE(guard);
  // The statement is declared after the guard and so is destroyed before it, while the lock is
  // still held.
  auto statement = (*guard)->prepare("SELECT updated_at FROM app_settings WHERE key = 'app_theme'");
  ASSERT_TRUE(statement && *statement->step());
  EXPECT_EQ(statement->column_text(0), "2026-01-01T00:00:05.042Z");
}

// Times are stored as text, where a fixed width keeps text order and time order the same. Were the
// zeros dropped, "05Z" would sort after "05.042Z", because '.' comes before 'Z'.
TEST(SettingsRepository, AWriteAtAWholeSecondKeepsThreeZeroDigits) {
  SettingsStore store;
  store.clock().set_unix_ms(1'767'225'605'000);
  ASSERT_TRUE(write_setting(store.repo(), "k", "v"));
  auto guard = store.repo().lock();
  ASSERT_TRUE(guard);
  auto statement = (*guard)->prepare("SELECT updated_at FROM app_settings");
  ASSERT_TRUE(statement && *statement->step());
  EXPECT_EQ(statement->column_text(0), "2026-01-01T00:00:05.000Z");
}

TEST(SettingsRepository, DeletingAKeyWithoutARowSucceedsAndTouchesNoOtherKey) {
  SettingsStore store;
  store.put("quick_paste_shortcut", "Alt+V");
  // Success here means that the key has no row afterwards, not that a row was deleted.
  EXPECT_TRUE(remove_setting(store.repo(), "launch_shortcut"));
  EXPECT_EQ(store.raw("quick_paste_shortcut"), "Alt+V");
  EXPECT_EQ(store.raw("launch_shortcut"), std::nullopt);
}

TEST(SettingsRepository, KeysAndValuesAreBoundNeverSpliced) {
  SettingsStore store;
  // Put into the SQL text, this would end the quoted literal and drop the table. It serves as key
  // and value at once, so both parameters are covered, and the row count afterwards shows that the
  // table is still there.
  const std::string hostile = "x'); DROP TABLE app_settings; --";
  ASSERT_TRUE(write_setting(store.repo(), hostile, hostile));
  EXPECT_EQ(store.raw(hostile), hostile);
  EXPECT_EQ(store.row_count(), 1);
}

TEST(SettingsRepository, APoisonedLockFailsEveryOperationWithLock) {
  SettingsStore store;
  store.put("file_history_enabled", "true");
  // The row is stored before the lock is poisoned, so a failed read of that key cannot come from a
  // missing row.
  store.poison();
  const auto is_lock = [](const SettingsRepositoryError& error) {
    return error.kind() == SettingsRepositoryError::Kind::Lock && error.message() == "database lock was poisoned";
  };
  EXPECT_TRUE(is_lock(read_setting(store.repo(), "file_history_enabled").error()));
  EXPECT_TRUE(is_lock(write_setting(store.repo(), "file_history_enabled", "false").error()));
  EXPECT_TRUE(is_lock(remove_setting(store.repo(), "launch_shortcut").error()));
  // The functions built on the repository must hand its lock error on as it is. Falling back to
  // default settings here would hide that the store could not be read.
  EXPECT_TRUE(is_lock(settings::load_settings(store.repo()).error()));
  EXPECT_TRUE(is_lock(settings::store_file_history_enabled(store.repo(), false).error()));
  EXPECT_TRUE(is_lock(settings::load_image_search_settings(store.repo()).error()));
}

TEST(SettingsRepository, SeveralWritesAreAllOrNone) {
  SettingsStore store;
  // The refused key stands second in the batch, so a writer that goes in order has already stored
  // "first" when the failure comes. That "first" is gone afterwards shows that the batch is undone
  // as a whole.
  store.refuse_writes_of("second");
  const std::array<SettingWrite, 2> writes = {SettingWrite{"first", "1"}, SettingWrite{"second", "2"}};
  auto written = write_settings(store.repo(), writes);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), SettingsRepositoryError::Kind::Database);
  EXPECT_EQ(store.raw("first"), std::nullopt);
  EXPECT_EQ(store.row_count(), 0);
}

}  // namespace
}  // namespace marlovent::storage
