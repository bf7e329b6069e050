// Deleted means gone from the files, not only from view: after a deletion
// and the sweep that follows it, no byte run of the deleted text is left in
// the database, its WAL or its shared-memory file.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "history/delete_history.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using namespace std::chrono_literals;

// A secret-like token of 40 characters: 38 trigrams.
constexpr std::string_view kCanary = "ghp_Zq8vT3nWk1LmX7pRa2Yd9Hs4Jf6Gc0Bu5Eo";

// The deleted text's traces in one file: the text itself, or any run of 8
// of its trigrams in a row (10 characters).
std::string traces_in(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return "";
  const std::string bytes = test_support::StoreTest::read_file(path);
  for (std::size_t at = 0; at + 10 <= kCanary.size(); ++at) {
    if (bytes.find(kCanary.substr(at, 10)) != std::string::npos) {
      return path.filename().string() + " holds \"" + std::string(kCanary.substr(at, 10)) + "\"";
    }
  }
  return "";
}

class DeletedText : public test_support::StoreTest {
 protected:
  // Secret-like text is kept (masked in view) rather than skipped.
  void SetUp() override { set_setting("privacy_sensitive_action", "mask"); }

  std::int64_t save_canary() {
    // Among other history, as a real store has it, so the index has
    // segments of other rows to keep.
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(save_text(repo(), "ordinary note number " + std::to_string(i), std::nullopt,
                            "2026-01-01T00:00:00.000Z").has_value());
    }
    EXPECT_TRUE(save_text(repo(), std::string("token ") + std::string(kCanary), std::nullopt,
                          "2026-01-01T00:00:01.000Z").has_value());
    return count("SELECT id FROM clipboard_items WHERE content LIKE 'token %'");
  }

  void expect_no_traces() {
    const std::filesystem::path db = dir_ / "marlovent.sqlite3";
    for (const auto& path : {db, std::filesystem::path(db.string() + "-wal"), std::filesystem::path(db.string() + "-shm")}) {
      EXPECT_EQ(traces_in(path), "");
    }
  }
};

TEST_F(DeletedText, TheSweepAfterADeletionLeavesNoTraceInAnyFile) {
  const std::int64_t id = save_canary();
  ASSERT_GT(id, 0);
  // Before the deletion the text is there: the check can see it.
  EXPECT_NE(traces_in(dir_ / "marlovent.sqlite3-wal") + traces_in(dir_ / "marlovent.sqlite3"), "");
  ASSERT_TRUE(delete_history_item(repo(), id).has_value());
  repo().flush_deletion_sweep();
  expect_no_traces();
  // The rest of the history is still found.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH '\"number 4\"'"), 11);
}

TEST_F(DeletedText, EveryWayOfDeletingSchedulesTheSweep) {
  using Delete = std::function<bool(storage::ClipboardRepository&, std::int64_t)>;
  const std::vector<std::pair<std::string, Delete>> ways = {
      {"selection", [](auto& r, std::int64_t id) { return delete_history_items(r, {id}).has_value(); }},
      {"all", [](auto& r, std::int64_t) { return delete_all_history(r).has_value(); }},
      {"text", [](auto& r, std::int64_t) { return delete_text_history(r).has_value(); }},
      {"recent", [](auto& r, std::int64_t) { return delete_recent_history(r, 60).has_value(); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    repo().set_deletion_sweep(20ms);
    const std::int64_t id = save_canary();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(way(repo(), id));
    // The pass runs by itself shortly after.
    std::this_thread::sleep_for(300ms);
    expect_no_traces();
  }
}

TEST_F(DeletedText, TheCloseBeforeExitRunsThePendingSweep) {
  repo().set_deletion_sweep(std::chrono::hours(1));
  const std::int64_t id = save_canary();
  ASSERT_TRUE(delete_history_item(repo(), id).has_value());
  {
    auto closed = repo().close_for_exit();
    ASSERT_TRUE(closed.has_value());
    expect_no_traces();
    EXPECT_EQ(std::filesystem::file_size(dir_ / "marlovent.sqlite3-wal"), 0u);
  }
}

TEST(DeletionSweep, ABurstOfRequestsCostsOnePass) {
  auto connection = storage::Connection::open_memory();
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->exec("CREATE VIRTUAL TABLE clipboard_search_fts USING fts5(content, tokenize = 'trigram');")
                  .has_value());
  storage::DeletionSweep::ConnectionMutex mutex(std::move(*connection));
  storage::DeletionSweep sweep(mutex, 100ms);
  for (int i = 0; i < 50; ++i) sweep.request();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(sweep.passes(), 1u);
}

}  // namespace
}  // namespace marlovent::history
