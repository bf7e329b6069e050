// A fill of the full-text index that fails must not leave the history
// unsearchable: the next start sees the index as incomplete and fills it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "core/clock.h"
#include "storage/fts_index.h"
#include "storage/fts_rebuild.h"
#include "search/fts_test_support.h"
#include "search/fts_wait.h"
#include "search/history_query.h"
#include "search/search_store.h"
#include "storage/clipboard_repository.h"
#include "support/temp_dir.h"

namespace marlovent::search {
namespace {

using test_support::add_items;
using test_support::expected_index;
using test_support::index_rows;

// The rebuild flag is shared by the whole process, so each test waits for it on both sides.
// TearDown runs before the members are destroyed, so dir_ is still there while a background fill
// finishes.
class FtsFailedFillTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle()); }
  void TearDown() override { EXPECT_TRUE(test_support::wait_for_fts_rebuild_idle()); }

  // A failed query is recorded as a test failure and gives an empty list, so the caller's
  // comparison still runs. ASSERT macros cannot be used here because the function returns a value.
  std::vector<std::int64_t> partial_ids(storage::ClipboardRepository& repository, std::string query) {
    auto result = query_history_items(repository, test_support::request_for(std::move(query), HistorySearchMode::Partial, 1000));
    EXPECT_TRUE(result.has_value());
    return result ? test_support::SearchStore::ids(result->items) : std::vector<std::int64_t>{};
  }

  test_support::TempDir dir_;
};

TEST_F(FtsFailedFillTest, AnInlineFillThatFailedIsRedoneAtTheNextOpen) {
  const auto path = dir_ / "marlovent.sqlite3";
  {
    // This scope closes the raw connection before the repository opens the same file, as a restart
    // would.
    storage::Connection db = test_support::history_without_index(path);
    add_items(db, 5, "text", "short note");
    // Item 3 becomes 5000 x's plus " long note", 5010 characters, well over the limit of 1000 set
    // below. The other four stay short and readable.
    test_support::exec_or_fail(db, "UPDATE clipboard_items SET content = printf('%.*c', 5000, 'x') || ' long note' "
                                   "WHERE id = 3");
    // Values longer than the connection's length limit cannot be read, so
    // the fill fails after the table and its triggers exist.
    sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000);
    // Without a path for a second connection the fill runs inside this call, so its error comes
    // back here.
    auto first = fts_initialization(db, std::nullopt);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind(), storage::ClipboardRepositoryError::Kind::Database);
    // The count itself works, so the table exists. It is empty although items 1 and 2 could be
    // read: a failed fill keeps no partial rows.
    EXPECT_EQ(test_support::scalar(db, "SELECT COUNT(*) FROM clipboard_search_fts"), 0);
  }
  core::VirtualClock clock;
  // The length limit belonged to the closed connection, so this one can read item 3 and complete
  // the fill.
  auto repository = storage::open_clipboard_repository(path, clock);
  ASSERT_TRUE(repository.has_value()) << repository.error().debug_string();
  {
    // The guard must be gone before partial_ids below, because the query takes the same lock.
    auto guard = repository->lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(index_rows(**guard), expected_index(**guard));
  }
  EXPECT_EQ(partial_ids(*repository, "long note"), std::vector<std::int64_t>{3});
}

TEST_F(FtsFailedFillTest, ABackgroundFillThatFailedIsRedoneAtTheNextOpen) {
  const auto path = dir_ / "marlovent.sqlite3";
  {
    storage::Connection db = test_support::history_without_index(path);
    // Contents run from "note 0" to "note 1000" and ids from 1, so "note 1000" is item 1001.
    add_items(db, 1001, "text", "note");
    // The rebuild thread cannot open its connection: the fill fails and
    // only later saves reach the index through the triggers.
    auto report = fts_initialization(db, dir_ / "missing-folder" / "marlovent.sqlite3");
    // The call succeeds because the failure happens later, on the thread. The wait below also
    // shows that a failed fill clears the running flag.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->mode, storage::FtsRebuildMode::Background);
    ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
    // One row out of 1002 is now indexed, so the next open cannot tell that a fill is missing just
    // by looking for an empty index.
    add_items(db, 1, "text", "later");
    EXPECT_EQ(test_support::scalar(db, "SELECT COUNT(*) FROM clipboard_search_fts"), 1);
  }
  core::VirtualClock clock;
  auto repository = storage::open_clipboard_repository(path, clock);
  ASSERT_TRUE(repository.has_value());
  // The repeated fill may run in the background too; comparing the index earlier could catch it
  // half done.
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  EXPECT_EQ(partial_ids(*repository, "note 1000"), std::vector<std::int64_t>{1001});
  auto guard = repository->lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(index_rows(**guard), expected_index(**guard));
}

TEST_F(FtsFailedFillTest, QueriesAnswerWhileARebuildHoldsTheWriteLock) {
  test_support::SearchStore store;
  for (int i = 0; i < 5; ++i) store.add_text("report number " + std::to_string(i));
  // Taken before the index is disturbed, as the answer the query must still give during the
  // rebuild.
  const auto expected = partial_ids(store.repository(), "report number");
  ASSERT_EQ(expected.size(), 5u);

  // What the rebuild thread does: its own connection, the index emptied
  // inside one open write transaction.
  storage::Connection rebuild = test_support::open_raw(store.database_path());
  // BEGIN IMMEDIATE takes the write lock at once. The deletion stays uncommitted, so other
  // connections do not see it.
  test_support::exec_or_fail(rebuild, "PRAGMA busy_timeout = 3000; BEGIN IMMEDIATE; DELETE FROM clipboard_search_fts;");
  // Set by hand, as no real thread runs here. Between this line and the reset no ASSERT may return
  // early: a flag left set would keep TearDown waiting for its full 60 seconds and then fail it.
  storage::fts_rebuild_running().store(true);
  const auto during = partial_ids(store.repository(), "report number");
  auto smart = query_history_items(store.repository(), test_support::request_for("report", HistorySearchMode::Smart));
  storage::fts_rebuild_running().store(false);
  test_support::exec_or_fail(rebuild, "ROLLBACK;");

  EXPECT_EQ(during, expected);
  ASSERT_TRUE(smart.has_value());
  EXPECT_EQ(smart->items.size(), 5u);
}

TEST_F(FtsFailedFillTest, ALargeFirstOpenAnswersQueriesBeforeAndAfterItsBackgroundFill) {
  const auto path = dir_ / "marlovent.sqlite3";
  {
    storage::Connection db = test_support::history_without_index(path);
    // Contents start at 0 and ids at 1, so "entry 1499" is item 1500, the last one added.
    add_items(db, 1500, "text", "entry");
  }
  core::VirtualClock clock;
  auto repository = storage::open_clipboard_repository(path, clock);
  ASSERT_TRUE(repository.has_value()) << repository.error().debug_string();
  // Whether or not the fill has finished, the answer is the same.
  EXPECT_EQ(partial_ids(*repository, "entry 1499"), std::vector<std::int64_t>{1500});
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  EXPECT_EQ(partial_ids(*repository, "entry 1499"), std::vector<std::int64_t>{1500});
}

}  // namespace
}  // namespace marlovent::search
