// The timing lines of the search subsystem. The log switch is read once per
// process, so these run in the process that ctest starts with it on.
#include <gtest/gtest.h>

#include "core/perf_log.h"
#include "storage/fts_rebuild.h"
#include "search/fts_test_support.h"
#include "search/fts_wait.h"
#include "search/history_query.h"
#include "search/search_store.h"
#include "setup/services.h"
#include "platform/sim/sim_desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::search {
namespace {

class SearchTimingLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so a run without the switch reports these tests as
    // skipped, not failed.
    if (!core::perf_enabled()) GTEST_SKIP() << "the timing log is off (set MARLOVENT_PERF=1 to check it)";
    // The rebuild flag is shared by the whole process, so a rebuild begun by an earlier test must
    // end before a test reads the log or sets the flag.
    ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  }
};

// Opening a history that has items but no index must fill the index before the open returns, with
// no background rebuild scheduled.
TEST_F(SearchTimingLog, AFirstOpenOf1000ItemsFillsInline) {
  test_support::TempDir dir;
  const auto path = dir / "marlovent.sqlite3";
  {
    // The inner scope closes this connection before the repository opens the same file.
    storage::Connection db = test_support::history_without_index(path);
    test_support::add_items(db, 1000, "text", "note");
  }
  core::VirtualClock clock;
  ::testing::internal::CaptureStderr();
  auto repository = storage::open_clipboard_repository(path, clock);
  // Fetching the text also ends the capture, so it comes before any assertion that could leave the
  // test early.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(repository.has_value());
  EXPECT_EQ(log.find("fts_rebuild_scheduled"), std::string::npos) << log;
  EXPECT_NE(log.find("operation=fts_initialization elapsed_ms="), std::string::npos) << log;
  // The line break in the expected text pins these as the last fields of the line.
  EXPECT_NE(log.find("rebuild_needed=true background_rebuild=false\n"), std::string::npos) << log;
}

TEST_F(SearchTimingLog, EachQueryLogsItsPathAndShortQueriesLogNothing) {
  test_support::SearchStore store;
  store.add_text("quarterly report");
  store.add_text("weekly report");
  // One query and the end of the log line it should give; label names the case in failure output.
  struct Case {
    std::string_view label;
    std::string query;
    HistorySearchMode mode;
    std::string fields;
    // When true, the query runs as if a rebuild were under way.
    bool rebuild_running = false;
  };
  // Both stored texts contain "report", so searches for it count 2, while "weekly report" matches
  // one. A query of one space is treated as a listing. Exact mode leaves the index unused even
  // when it is available; partial and smart use it, and switch to the fallback search during a
  // rebuild.
  const Case cases[] = {
      {"listing", " ", HistorySearchMode::Smart,
       "query_kind=recent filter_kind=all ai_category=all result_count=2 offset=0 fts_used=false fallback_search=false "
       "search_mode=smart local_ai_included=false\n"},
      {"partial", "report", HistorySearchMode::Partial,
       "query_kind=search filter_kind=all ai_category=all result_count=2 offset=0 fts_used=true fallback_search=false "
       "search_mode=partial local_ai_included=false\n"},
      {"exact", "weekly report", HistorySearchMode::Exact,
       "query_kind=search filter_kind=all ai_category=all result_count=1 offset=0 fts_used=false "
       "fallback_search=false search_mode=exact local_ai_included=false\n"},
      {"partial while the index is rebuilt", "report", HistorySearchMode::Partial,
       "query_kind=search filter_kind=all ai_category=all result_count=2 offset=0 fts_used=false "
       "fallback_search=true search_mode=partial local_ai_included=false\n",
       true},
      {"smart while the index is rebuilt", "report", HistorySearchMode::Smart,
       "query_kind=search filter_kind=all ai_category=all result_count=2 offset=0 fts_used=false "
       "fallback_search=true search_mode=smart local_ai_included=false\n",
       true},
      {"smart with the index", "report", HistorySearchMode::Smart,
       "query_kind=search filter_kind=all ai_category=all result_count=2 offset=0 fts_used=true "
       "fallback_search=false search_mode=smart local_ai_included=false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the flag is set; no rebuild runs, so the index itself stays complete and the flag alone
    // causes the fallback.
    storage::fts_rebuild_running().store(c.rebuild_running);
    ::testing::internal::CaptureStderr();
    const bool answered =
        query_history_items(store.repository(), test_support::request_for(c.query, c.mode)).has_value();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Cleared before the assertions, since a failing ASSERT would return and leave the flag set
    // for later tests in this process.
    storage::fts_rebuild_running().store(false);
    ASSERT_TRUE(answered);
    // The elapsed time varies, so the fixed start of the line is found first and the fields are
    // searched from there on.
    const auto line = log.find("operation=query_history_items elapsed_ms=");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find(c.fields, line), std::string::npos) << log;
  }

  auto deep = test_support::request_for("", HistorySearchMode::Partial);
  // Above the largest offset: 20000 is logged as 10000, which shows the limit is applied before
  // the line is written.
  deep.offset = 20'000;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(query_history_items(store.repository(), deep));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(" offset=10000 "), std::string::npos);

  ::testing::internal::CaptureStderr();
  // Two characters are too short to be logged in partial mode; the query still succeeds, but
  // stderr must stay completely empty.
  ASSERT_TRUE(query_history_items(store.repository(), test_support::request_for("re", HistorySearchMode::Partial)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The explain switch is read once per process as well, so a process of its
// own runs one query with the wanted environment.
std::string invoke_log(const std::filesystem::path& data, std::vector<std::string> environment) {
  // env takes NAME=value pairs first and then the program to run, so the settings must come before
  // the program path in argv.
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (auto& entry : environment) argv.push_back(std::move(entry));
  argv.insert(argv.end(), {MARLOVENT_INVOKE_PATH, data.string(), "query_history_items",
                           R"({"request":{"query":"report","kind":"all","pinnedOnly":false,"dateRange":"all",)"
                           R"("searchMode":"partial","limit":5}})"});
  const auto result = test_support::run_process(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The child writes its timing lines to stderr, so that is the text the caller searches.
  return result.err;
}

TEST_F(SearchTimingLog, QueryPlansAreLoggedOnlyWithBothSwitches) {
  test_support::TempDir dir;
  {
    // This scope shuts the services down before a child process opens the same folder. The one row
    // gives the child's query for "report" something to find.
    platform::sim::SimDesktop desktop;
    auto services = shell::open_app_services(dir.path(), desktop.platform());
    ASSERT_TRUE(services.has_value()) << services.error();
    auto guard = services->repository->lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE((**guard).exec("INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                               "VALUES ('quarterly report', 'text:q', 't', 't')"));
  }
  const std::string both = invoke_log(dir.path(), {"MARLOVENT_PERF=1", "MARLOVENT_PERF_EXPLAIN=1"});
  // A plan line is no measurement, so its elapsed time is the constant 0.00 and can be matched
  // literally.
  const auto plan = both.find("operation=sqlite_query_plan elapsed_ms=0.00 operation=query_history_items_with_fts plan=");
  const auto query = both.find("operation=query_history_items elapsed_ms=");
  ASSERT_NE(plan, std::string::npos) << both;
  ASSERT_NE(query, std::string::npos) << both;
  // The plan has to appear before the timing line of the query it belongs to.
  EXPECT_LT(plan, query);

  // Set to 0 instead of being left out, because env passes on variables it inherits and the switch
  // may be on in this process.
  const std::string explain_only = invoke_log(dir.path(), {"MARLOVENT_PERF=0", "MARLOVENT_PERF_EXPLAIN=1"});
  EXPECT_EQ(explain_only.find("[marlovent:perf]"), std::string::npos) << explain_only;
  // Neither value turns the plans on, yet the ordinary timing line must still appear: the second
  // switch affects plans only.
  for (const char* value : {"On", "2"}) {
    const std::string off = invoke_log(dir.path(), {"MARLOVENT_PERF=1", std::string("MARLOVENT_PERF_EXPLAIN=") + value});
    EXPECT_EQ(off.find("sqlite_query_plan"), std::string::npos) << off;
    EXPECT_NE(off.find("operation=query_history_items "), std::string::npos) << off;
  }
}

}  // namespace
}  // namespace marlovent::search
