/*
 * Exercises the rebuild that opens its own connection from a path, called directly and through the
 * scheduler, and the log lines written when a large history is first opened. Results are read
 * through the shared running flag and a separate connection, so each scheduled run has to go idle
 * before anything is checked.
 */
#include "storage/fts_rebuild.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/perf_log.h"
#include "storage/fts_index.h"
#include "search/fts_test_support.h"
#include "search/fts_wait.h"
#include "storage/clipboard_repository.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using storage::Connection;
using test_support::add_items;
using test_support::expected_index;
using test_support::index_rows;

// Waits for idle on both sides of a test, as the running flag is shared between tests.
class FtsRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle()); }
  void TearDown() override { EXPECT_TRUE(test_support::wait_for_fts_rebuild_idle()); }

  test_support::TempDir dir_;
};

TEST_F(FtsRebuildTest, RebuildOnItsOwnConnectionFillsTheIndex) {
  const auto path = dir_ / "history.sqlite3";
  Connection db = test_support::history_without_index(path);
  add_items(db, 4, "text", "note");
  add_items(db, 2, "image", "photo");
  ASSERT_TRUE(fts_initialization(db, std::nullopt).has_value());
  // Leaves the index table and its triggers in place but without rows, so what is found afterwards
  // came from the rebuild.
  test_support::exec_or_fail(db, "DELETE FROM clipboard_search_fts");

  // The count passed is 4, not 6: the two images have no OCR text and are not indexed.
  EXPECT_TRUE(fts_rebuild(path, 4));
  EXPECT_EQ(index_rows(db), expected_index(db));
  EXPECT_FALSE(fts_rebuild_running().load());
}

TEST_F(FtsRebuildTest, AFailedBackgroundRebuildStillClearsTheFlag) {
  // Left set, the flag would keep every later search on the slow path.
  const auto unreachable = dir_ / "missing-folder" / "history.sqlite3";
  EXPECT_FALSE(fts_rebuild(unreachable, 10));
  EXPECT_FALSE(fts_rebuild_running().load());

  // Scheduling gives no result to test, so the checks are that the flag clears and that the
  // missing folder was not created.
  schedule_fts_rebuild(unreachable, 10);
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  EXPECT_FALSE(std::filesystem::exists(unreachable.parent_path()));
}

TEST_F(FtsRebuildTest, TimingLogOfALargeFirstOpen) {
  if (!core::perf_enabled()) GTEST_SKIP() << "the timing log is off (set MARLOVENT_PERF=1 to check it)";
  const auto path = dir_ / "marlovent.sqlite3";
  {
    // The inner scope closes this connection before the repository opens the file.
    Connection db = test_support::history_without_index(path);
    add_items(db, 1001, "text", "note");
  }
  core::VirtualClock clock;
  ::testing::internal::CaptureStderr();
  auto repository = storage::open_clipboard_repository(path, clock);
  // The rebuild logs from its own thread, so the capture must stay open until it is idle. The
  // assertions come after the capture ends, because an early return would leave stderr redirected.
  const bool finished = test_support::wait_for_fts_rebuild_idle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(repository.has_value());
  ASSERT_TRUE(finished);

  const auto scheduled = log.find("operation=fts_rebuild_scheduled elapsed_ms=0.00 mode=background item_count=1001\n");
  const auto initialized = log.find("operation=fts_initialization elapsed_ms=");
  const auto opened = log.find("operation=repository_open elapsed_ms=");
  const auto rebuilt = log.find("operation=fts_rebuild elapsed_ms=");
  ASSERT_NE(scheduled, std::string::npos) << log;
  ASSERT_NE(initialized, std::string::npos) << log;
  ASSERT_NE(opened, std::string::npos) << log;
  ASSERT_NE(rebuilt, std::string::npos) << log;
  // The rebuild line is given no place in this order, since its thread may finish before or after
  // the open.
  EXPECT_LT(scheduled, initialized);
  EXPECT_LT(initialized, opened);
  EXPECT_NE(log.find("rebuild_needed=true background_rebuild=true\n", initialized), std::string::npos) << log;
  EXPECT_NE(log.find("mode=background item_count=1001 success=true\n", rebuilt), std::string::npos) << log;
}

}  // namespace
}  // namespace marlovent::storage
