// Several processes of the program opening one data folder at once: each
// open sets up the full-text triggers again, and another process may be
// doing the same at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "search/fts_wait.h"
#include "storage/clipboard_repository.h"
#include "storage/fts_index.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using namespace std::chrono_literals;

TEST(ConcurrentOpen, TheTriggerSetUpWaitsForAnotherProcessSettingThemUp) {
  test_support::TempDir dir;
  const auto path = dir / "marlovent.sqlite3";
  core::VirtualClock clock;
  { ASSERT_TRUE(open_clipboard_repository(path, clock).has_value()); }
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());

  // The other process has dropped the triggers and, holding the write lock,
  // is about to create them again when this open begins.
  Connection other = test_support::open_raw(path);
  const auto triggers =
      test_support::rows(other, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_clipboard_items_search_%'");
  ASSERT_EQ(triggers.size(), 3u);
  for (const char* name : {"ai", "ad", "au"}) {
    test_support::exec_or_fail(other, std::string("DROP TRIGGER trg_clipboard_items_search_") + name);
  }
  test_support::exec_or_fail(other, "BEGIN IMMEDIATE");
  bool recreated = false;
  std::thread finish([&] {
    std::this_thread::sleep_for(300ms);
    bool all = true;
    for (const auto& sql : triggers) all = other.exec(sql).has_value() && all;
    recreated = all && other.exec("COMMIT").has_value();
  });
  // The set-up every open runs, on a connection of this process.
  Connection mine = test_support::open_raw(path);
  auto set_up = fts_initialization(mine, std::nullopt);
  finish.join();
  EXPECT_TRUE(recreated);
  ASSERT_TRUE(set_up.has_value()) << set_up.error().debug_string();
  EXPECT_EQ(test_support::rows(other, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                      "'trg_clipboard_items_search_%' ORDER BY name"),
            (std::vector<std::string>{"trg_clipboard_items_search_ad", "trg_clipboard_items_search_ai",
                                      "trg_clipboard_items_search_au"}));
}

}  // namespace
}  // namespace marlovent::storage
