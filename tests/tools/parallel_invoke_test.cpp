// Scripts that call marlovent-invoke many at a time over one data folder
// meet each other's locks: every call waits for its turn and is answered,
// none is refused, and each one's change is in the file afterwards.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/clock.h"
#include "history/save_pipelines.h"
#include "setup/services.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent {
namespace {

struct Call {
  std::string name;
  std::string args;
};

// Runs every call in a process of its own, all at once; the failures, each
// with its output.
std::vector<std::string> run_all_at_once(const std::filesystem::path& data, const std::vector<Call>& calls) {
  std::vector<std::future<test_support::ProcessResult>> running;
  running.reserve(calls.size());
  for (const Call& call : calls) {
    running.push_back(std::async(std::launch::async, [&data, &call] {
      return test_support::run_process({MARLOVENT_INVOKE_PATH, data.string(), call.name, call.args});
    }));
  }
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const auto result = running[i].get();
    if (result.exit_code != 0) failures.push_back(calls[i].name + ": " + result.out + result.err);
  }
  return failures;
}

TEST(ParallelInvoke, CallsAtOnceAreAllAnsweredAndApplied) {
  test_support::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  constexpr int kItems = 48;
  std::vector<std::int64_t> ids;
  {
    core::VirtualClock clock;
    auto repository = storage::open_clipboard_repository(data / shell::kDatabaseFileName, clock);
    ASSERT_TRUE(repository.has_value()) << repository.error().debug_string();
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(history::save_plain_text(*repository, "seeded text " + std::to_string(i)).has_value());
    }
    auto raw = test_support::open_raw(repository->database_path());
    auto read = raw.prepare("SELECT id FROM clipboard_items ORDER BY id");
    ASSERT_TRUE(read.has_value());
    while (read->step().value_or(false)) ids.push_back(read->column_int64(0));
  }
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kItems));

  // A third of the items pinned, a third deleted, and beside them saves
  // and searches, all in one wave of processes.
  std::vector<Call> calls;
  for (int i = 0; i < kItems; ++i) {
    const std::string id = std::to_string(ids[static_cast<std::size_t>(i)]);
    if (i % 3 == 0) calls.push_back({"toggle_clipboard_item_pin", R"({"id":)" + id + "}"});
    if (i % 3 == 1) calls.push_back({"delete_clipboard_item", R"({"id":)" + id + "}"});
    if (i % 3 == 2) calls.push_back({"save_plain_text_content", R"({"content":"saved beside )" + id + R"("})"});
  }
  for (int i = 0; i < 8; ++i) {
    calls.push_back({"query_history_items",
                     R"({"request":{"query":"seeded","kind":"all","pinnedOnly":false,"dateRange":"all",)"
                     R"("searchMode":"partial","limit":50}})"});
  }
  const auto failures = run_all_at_once(data, calls);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << calls.size()
                                << " refused, the first: " << (failures.empty() ? "" : failures.front());

  auto raw = test_support::open_raw(data / shell::kDatabaseFileName);
  EXPECT_EQ(raw.query_int64("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL").value_or(-1),
            kItems / 3);
  EXPECT_EQ(raw.query_int64("SELECT COUNT(*) FROM clipboard_items WHERE content LIKE 'seeded text %'").value_or(-1),
            2 * kItems / 3);
  EXPECT_EQ(raw.query_int64("SELECT COUNT(*) FROM clipboard_items WHERE content LIKE 'saved beside %'").value_or(-1),
            kItems / 3);
}

}  // namespace
}  // namespace marlovent
