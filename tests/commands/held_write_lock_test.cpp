// Every command that writes to the store waits for another connection's
// write lock as long as the busy time-out allows, whatever it reads first:
// another process (a second instance, marlovent-invoke, the full-text
// rebuild) writing for a moment is no reason to refuse a pin or a deletion.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

// Well inside the store's 3 s busy time-out, long enough that the command
// meets the lock: the lock is taken before the command is dispatched.
constexpr auto kHeldFor = std::chrono::milliseconds(300);

// Ids of the rows that one seed() call made, so a case can name rows that exist only at run time.
// An id left at 0 means its step did not deliver one.
struct Seeded {
  std::int64_t item = 0;
  std::int64_t other_item = 0;
  std::int64_t board = 0;
  std::int64_t collection_item = 0;
  std::int64_t snippet = 0;
  std::int64_t snapshot_group = 0;
  std::int64_t snapshot_version = 0;
};

// Opens a store in its own temporary directory over the simulated desktop. The directory and the
// desktop are declared before the services and the dispatcher, so they are destroyed after them.
class HeldWriteLock : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell::open_app_services(dir.path(), desktop.platform());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    services = std::move(*opened);
    // The dispatcher shares the registry that opening the services filled, so it can only be built
    // here, after they opened; hence the optional.
    dispatcher.emplace(build_command_table(desktop.platform()), services.registry);
  }

  // Dispatches and then waits, so a command may answer later than dispatch_command returns.
  // Without an answer the test is marked failed and a default Answer comes back; EXPECT is used
  // because ASSERT cannot leave a function that returns a value.
  test_support::Answer call(const std::string& name, core::Json args) {
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(test_support::wait_for_answer(recorded)) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  // For commands whose answer is needed as data. Text that does not parse becomes a null Json
  // instead of stopping here.
  core::Json call_json(const std::string& name, core::Json args) {
    const auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return core::parse_json(answer.text).value_or(core::Json());
  }

  // Makes one of everything the cases act on, through the commands themselves. It expects an empty
  // history, and it must run before the lock is taken because it writes too.
  Seeded seed() {
    Seeded s;
    EXPECT_TRUE(call("save_plain_text_content", {{"content", "first seeded text"}}).ok);
    EXPECT_TRUE(call("save_plain_text_content", {{"content", "second seeded text"}}).ok);
    auto raw = test_support::open_raw(services.repository->database_path());
    // The smallest and the largest id are the two texts just saved only because the caller cleared
    // the history first.
    s.item = raw.query_int64("SELECT MIN(id) FROM clipboard_items").value_or(0);
    s.other_item = raw.query_int64("SELECT MAX(id) FROM clipboard_items").value_or(0);
    s.board = call_json("create_collection_board", {{"name", "Seeded board"}})["id"].get<std::int64_t>();
    // Needs the item and board ids filled in above. The other history item stays outside the
    // board, for the case that saves it there.
    s.collection_item = call_json("save_history_item_to_collection", {{"historyItemId", s.item},
                                                                       {"boardId", s.board},
                                                                       {"title", "t"},
                                                                       {"note", "n"},
                                                                       {"tags", core::Json::array()}})["id"]
                            .get<std::int64_t>();
    s.snippet = call_json("create_snippet", {{"title", "Seeded"}, {"content", "snippet body"}})["id"].get<std::int64_t>();
    // One save answers with both the group and its version, which gives the snapshot cases their
    // two kinds of id.
    const core::Json snapshot = call_json(
        "save_work_snapshot",
        {{"request",
          {{"appKey", "notepad"}, {"windowTitle", "Draft"}, {"content", "typed draft text"}, {"captureReason", "manual"}}}});
    s.snapshot_group = snapshot["group"]["id"].get<std::int64_t>();
    s.snapshot_version = snapshot["version"]["id"].get<std::int64_t>();
    return s;
  }

  test_support::TempDir dir;
  platform::sim::SimDesktop desktop;
  shell::AppServices services;
  std::optional<Dispatcher> dispatcher;
};

// The arguments are a function of the seeded ids because each round seeds anew, and the ids are
// not known when the table is written.
struct Case {
  const char* command;
  std::function<core::Json(const Seeded&)> args;
};

// Each round clears, seeds, lets a second connection take the write lock, dispatches the command,
// and expects success although the lock is freed only while the command is under way.
TEST_F(HeldWriteLock, EveryWritingCommandWaitsForAnotherConnectionsWriteAndSucceeds) {
  const Case cases[] = {
      {"toggle_clipboard_item_pin", [](const Seeded& s) { return core::Json{{"id", s.item}}; }},
      {"delete_clipboard_item", [](const Seeded& s) { return core::Json{{"id", s.item}}; }},
      {"delete_history_items", [](const Seeded& s) { return core::Json{{"ids", {s.item, s.other_item}}}; }},
      {"delete_text_history", [](const Seeded&) { return core::Json::object(); }},
      {"delete_all_history", [](const Seeded&) { return core::Json::object(); }},
      {"delete_recent_history", [](const Seeded&) { return core::Json{{"minutes", 60}}; }},
      {"save_plain_text_content", [](const Seeded&) { return core::Json{{"content", "a text saved meanwhile"}}; }},
      {"copy_clipboard_item", [](const Seeded& s) { return core::Json{{"id", s.item}}; }},
      {"record_clipboard_item_drag_paste", [](const Seeded& s) { return core::Json{{"id", s.item}}; }},
      {"dismiss_pin_suggestion", [](const Seeded& s) { return core::Json{{"id", s.item}}; }},
      {"create_collection_board", [](const Seeded&) { return core::Json{{"name", "Another board"}}; }},
      {"rename_collection_board", [](const Seeded& s) { return core::Json{{"id", s.board}, {"name", "Renamed"}}; }},
      {"move_collection_board", [](const Seeded& s) { return core::Json{{"id", s.board}, {"direction", "up"}}; }},
      {"delete_collection_board", [](const Seeded& s) { return core::Json{{"id", s.board}}; }},
      {"save_history_item_to_collection",
       [](const Seeded& s) {
         // Takes the item that seed() did not put in the board. The braces around the single
         // string make a JSON array, so tags is ["a"].
         return core::Json{{"historyItemId", s.other_item}, {"boardId", s.board}, {"title", "x"}, {"note", ""},
                           {"tags", {"a"}}};
       }},
      {"update_collection_item_metadata",
       [](const Seeded& s) {
         // Keeps the seeded board, so title, note and tags are what differ: "t" becomes "new", "n"
         // becomes "n2" and the empty tags become ["b"].
         return core::Json{{"id", s.collection_item}, {"boardId", s.board}, {"title", "new"}, {"note", "n2"},
                           {"tags", {"b"}}};
       }},
      {"delete_collection_item", [](const Seeded& s) { return core::Json{{"id", s.collection_item}}; }},
      {"create_snippet", [](const Seeded&) { return core::Json{{"title", "New"}, {"content", "new body"}}; }},
      {"update_snippet",
       [](const Seeded& s) { return core::Json{{"id", s.snippet}, {"title", "Edited"}, {"content", "edited body"}}; }},
      {"delete_snippet", [](const Seeded& s) { return core::Json{{"id", s.snippet}}; }},
      {"dismiss_snippet_suggestion", [](const Seeded& s) { return core::Json{{"historyItemId", s.item}}; }},
      {"pin_work_snapshot_group",
       [](const Seeded& s) { return core::Json{{"groupId", s.snapshot_group}, {"pinned", true}}; }},
      {"delete_work_snapshot_version", [](const Seeded& s) { return core::Json{{"versionId", s.snapshot_version}}; }},
      {"delete_work_snapshot_group", [](const Seeded& s) { return core::Json{{"groupId", s.snapshot_group}}; }},
      {"delete_all_work_snapshots", [](const Seeded&) { return core::Json::object(); }},
      {"apply_history_retention_limit", [](const Seeded&) { return core::Json{{"newLimit", "500"}}; }},
      {"cleanup_storage", [](const Seeded&) { return core::Json::object(); }},
      {"save_display_language", [](const Seeded&) { return core::Json{{"language", "en"}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Clears what the previous round left, whether its command deleted rows or added some. No lock
    // is held yet, so these writes have nothing to wait for.
    ASSERT_TRUE(call("delete_all_history", core::Json::object()).ok);
    ASSERT_TRUE(call("delete_all_work_snapshots", core::Json::object()).ok);
    const Seeded seeded = seed();
    const core::Json args = c.args(seeded);

    auto other = test_support::open_raw(services.repository->database_path());
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would put it off until the first
    // write, and the command would meet no lock. Asserting before the thread starts matters as
    // well: leaving the function with an unjoined std::thread ends the program.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE;").has_value());
    // The commit has to come from a second thread, since this one is busy inside call() until the
    // command answers.
    std::thread release([&other] {
      std::this_thread::sleep_for(kHeldFor);
      EXPECT_TRUE(other.exec("COMMIT;").has_value());
    });
    // A command that reads first and then asks for the write lock in the same transaction is the
    // hard case: SQLite may refuse it at once, without using the busy time-out, where waiting
    // could deadlock.
    const auto answer = call(c.command, args);
    // Joined before anything is checked: the thread uses the connection by reference, and the next
    // round needs the lock gone.
    release.join();
    // EXPECT rather than ASSERT, so one refused command does not hide the ones after it.
    EXPECT_TRUE(answer.ok) << answer.text;
  }
}

}  // namespace
}  // namespace marlovent::commands
