// A history search reads on a connection of its own: saves go on beside it,
// a newer search stops an older one, and what one query may search for is
// bounded whatever the page sends.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/clock.h"
#include "history/save_pipelines.h"
#include "search/history_query.h"
#include "storage/clipboard_repository.h"
#include "support/temp_dir.h"

namespace marlovent::search {
namespace {

using namespace std::chrono_literals;

// Generous: the waits below end on the event they wait for, this only
// keeps a broken build from hanging the suite.
constexpr auto kOuterLimit = 60s;

// Counts up to `n` in SQLite's VM, taking steps in proportion; with no
// bound (0) it only ends when it is stopped.
std::string counting_to(std::int64_t n) {
  // The count equals the bound: with 3 the rows are 1, 2 and 3. A caller can therefore tell a
  // finished count from a stopped one.
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c" +
         (n > 0 ? " WHERE x < " + std::to_string(n) : std::string()) + ") SELECT COUNT(*) FROM c";
}

class QueryConnectionTest : public ::testing::Test {
 protected:
  QueryConnectionTest() {
    auto opened = storage::open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
    // A recorded failure alone would let the test body go on and dereference the empty optional,
    // so the process ends here.
    if (!opened) {
      ADD_FAILURE() << opened.error().debug_string();
      std::abort();
    }
    repository_.emplace(std::move(*opened));
  }

  storage::ClipboardRepository& repo() { return *repository_; }

  // An empty query makes this a plain listing, which the tests use as the counterpart of a search.
  QueryHistoryItemsRequest search_for(std::string query) {
    QueryHistoryItemsRequest request;
    request.query = std::move(query);
    request.search_mode = HistorySearchMode::Partial;
    request.limit = 50;
    return request;
  }

  // A failed query is recorded as a test failure and counted as 0 items, so the caller can go on
  // comparing.
  std::size_t found(const QueryHistoryItemsRequest& request) {
    auto result = query_history_items(repo(), request);
    EXPECT_TRUE(result.has_value()) << result.error().debug_string();
    return result ? result->items.size() : 0;
  }

  // Members are destroyed in reverse order: the repository goes first, while the clock it was
  // opened with and the directory holding its file still exist. Keep it declared last.
  test_support::TempDir dir_;
  core::VirtualClock clock_;
  std::optional<storage::ClipboardRepository> repository_;
};

TEST_F(QueryConnectionTest, ACopyIsStoredWhileASearchHoldsItsConnection) {
  auto lease = repo().lock_for_query(true);
  ASSERT_TRUE(lease.has_value());
  // The search's read stays open: its statement has stepped a row.
  auto reading = storage::query_lease_connection(*lease).prepare("SELECT id FROM collection_boards");
  ASSERT_TRUE(reading.has_value());
  // A row has to come back, because a statement that had already run to its end would no longer
  // hold a read open.
  ASSERT_TRUE(reading->step().value_or(false));

  // Runs on another thread so that this one can keep the lease and put a limit on the wait.
  auto saved = std::async(std::launch::async, [this] { return history::save_plain_text(repo(), "copied meanwhile"); });
  ASSERT_EQ(saved.wait_for(kOuterLimit), std::future_status::ready) << "the save waited for the search";
  const auto outcome = saved.get();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().debug_string();
  EXPECT_EQ(*outcome, history::SaveOutcome::Saved);
  // The search's own connection never writes.
  EXPECT_FALSE(storage::query_lease_connection(*lease).exec("DELETE FROM clipboard_items;").has_value());
}

// The older query takes its lease for the window `main`. When it should be stopped, its count has
// no end, so nothing but an interrupt can finish it. When it should survive, it counts to
// 2,000,000 and must return that full number, which an interrupted count could not.
TEST_F(QueryConnectionTest, ANewerSearchStopsOnlyAnOlderOneOfItsOwnWindow) {
  struct Case {
    const char* name;
    const char* newer_page;
    bool older_stopped;
  };
  const Case cases[] = {
      {"the same window", "main", true},
      {"another window", "library", false},
  };
  ASSERT_TRUE(history::save_plain_text(repo(), "alpha beta gamma").has_value());
  constexpr std::int64_t kCount = 2'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> leased;
    // Returns the count on success and a negative number otherwise: -1 without a lease, -2 if the
    // statement cannot be prepared, -3 without a row, or the negated SQLite code if the step
    // fails.
    auto older = std::async(std::launch::async, [&]() -> std::int64_t {
      auto lease = repo().lock_for_query(true, "main");
      if (!lease) return -1;
      leased.set_value();
      auto statement = storage::query_lease_connection(*lease).prepare(counting_to(c.older_stopped ? 0 : kCount));
      if (!statement) return -2;
      auto row = statement->step();
      if (!row) return -row.error().primary_code();
      return *row ? statement->column_int64(0) : -3;
    });
    // The newer search may start only once the older one has its lease; otherwise the order of the
    // two would be left to the scheduler.
    leased.get_future().wait();

    auto newer = std::async(std::launch::async, [&] {
      auto result = query_history_items(repo(), search_for("alpha"), c.newer_page);
      return result ? result->items.size() : 0;
    });
    ASSERT_EQ(newer.wait_for(kOuterLimit), std::future_status::ready) << "the older search kept the connection";
    EXPECT_EQ(newer.get(), 1u);
    ASSERT_EQ(older.wait_for(kOuterLimit), std::future_status::ready);
    EXPECT_EQ(older.get(), c.older_stopped ? -SQLITE_INTERRUPT : kCount);
  }
}

// Neither pair may end in an interrupt, so the first query has a bounded count and must deliver it
// in full. The second query then has to find the one saved item, whether it lists everything or
// looks for `alpha`.
TEST_F(QueryConnectionTest, OnlyASearchStopsOnlyASearch) {
  struct Case {
    const char* name;
    bool first_is_search;
    std::string second;
  };
  const Case cases[] = {
      {"a listing after a search", true, ""},
      {"a search after a listing", false, "alpha"},
  };
  ASSERT_TRUE(history::save_plain_text(repo(), "alpha beta gamma").has_value());
  constexpr std::int64_t kCount = 300'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> leased;
    auto first = std::async(std::launch::async, [&]() -> std::int64_t {
      auto lease = repo().lock_for_query(c.first_is_search);
      if (!lease) return -1;
      leased.set_value();
      // Long enough that the second query comes while it runs.
      std::this_thread::sleep_for(50ms);
      auto statement = storage::query_lease_connection(*lease).prepare(counting_to(kCount));
      if (!statement) return -2;
      auto row = statement->step();
      return row && *row ? statement->column_int64(0) : -3;
    });
    leased.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return found(search_for(c.second)); });
    ASSERT_EQ(first.wait_for(kOuterLimit), std::future_status::ready);
    EXPECT_EQ(first.get(), kCount);
    ASSERT_EQ(second.wait_for(kOuterLimit), std::future_status::ready);
    EXPECT_EQ(second.get(), 1u);
  }
}

// The saved item holds word0 to word63 in a row, while the pasted log runs on to word1499. The
// item can be found only if the query is cut after 64 words, since word64 is not in it.
TEST_F(QueryConnectionTest, LongPastedQueriesAreSearchedByTheirBeginning) {
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "word" + std::to_string(i) + " ";
  ASSERT_TRUE(history::save_plain_text(repo(), "log start " + sixty_four + "log end").has_value());
  std::string log = "word0";
  for (int i = 1; i < 1500; ++i) log += (i % 12 == 0 ? "\n" : " ") + ("word" + std::to_string(i));
  struct Case {
    const char* name;
    std::string query;
    HistorySearchMode mode;
  };
  // The phrase case puts the saved run in front because `log` has a line break before each twelfth
  // word, where the item has a space. The query of 200,000 characters is expected to find nothing
  // but must still succeed.
  const Case cases[] = {
      {"1,500 words, partial", log, HistorySearchMode::Partial},
      {"1,500 words, smart", log, HistorySearchMode::Smart},
      {"1,500 words, phrase", sixty_four + log, HistorySearchMode::Phrase},
      {"200,000 characters", std::string(200'000, 'x'), HistorySearchMode::Partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = search_for(c.query);
    request.search_mode = c.mode;
    auto result = query_history_items(repo(), request);
    ASSERT_TRUE(result.has_value()) << result.error().debug_string();
    EXPECT_EQ(result->items.size(), c.query[0] == 'x' ? 0u : 1u);
  }
}

// The limits are 64 words and 1,000 characters, and the first one reached decides. The word cases
// stay far below the other limit: w0 to w63 joined by spaces take 245 characters.
TEST(HistoryQueryBounds, TheSearchTextKeepsItsBeginningWithinBothBounds) {
  const auto words = [](int n, const std::string& separator) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i > 0 ? separator : "") + "w" + std::to_string(i);
    return out;
  };
  std::string emoji;
  // One character of four bytes, so the 1,000 characters that are kept equal 4,000 bytes and the
  // cut never falls inside a character.
  for (int i = 0; i < 1001; ++i) emoji += "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::string bounded;
  };
  // The white-space case has 1,001 characters. Cutting it to 1,000 leaves the space at the end,
  // and dropping that gives 999.
  const Case cases[] = {
      {"within both bounds, inner space kept", "alpha   beta", "alpha   beta"},
      {"64 words", words(64, " "), words(64, " ")},
      {"65 words", words(65, " "), words(64, " ")},
      {"words apart by line breaks and ideographic spaces", words(70, "\n\u3000"), words(64, "\n\u3000")},
      {"1,000 characters", std::string(1000, 'x'), std::string(1000, 'x')},
      {"1,001 characters", std::string(1001, 'x'), std::string(1000, 'x')},
      {"characters, not bytes", emoji, emoji.substr(0, 4000)},
      {"a cut at white space drops it", std::string(999, 'x') + " y", std::string(999, 'x')},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bound_search_text(c.text), c.bounded) << c.name;
}

}  // namespace
}  // namespace marlovent::search
