// The page's event map (which payload each event name carries) is generated
// from tests/fixtures/events.json; this keeps that file equal to the events
// the back end declares and the field lists their payloads are written by,
// and every declared event in it.
//
// After changing an event or its payload, rewrite the file with
//   MARLOVENT_UPDATE_FIXTURES=1 build/marlovent_tests --gtest_filter='EventFixture.*'
// then `npm run gen:commands` in ui/.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "clipboard/clipboard_watcher.h"
#include "host_api/host.h"
#include "snippets/expansion_executor.h"
#include "snippets/expansion_worker.h"
#include "summon/global_shortcuts.h"
#include "summon/quick_paste_keys.h"
#include "summon/search_key_hook.h"
#include "summon/surface_hook.h"
#include "summon/window_states.h"
#include "support/fixtures.h"

namespace marlovent::commands {
namespace {

// Gathers what the fixture file holds: the payload type of each event by name, and the
// descriptions of the records those payloads use.
struct Collected {
  std::map<std::string, std::string> events;
  core::Json records = core::Json::object();

  // Describing an event returns its payload's type as text and may also add to the shared records,
  // so one object collects them for all events. A name that was already added keeps its first
  // entry.
  template <class Payload>
  void add(const core::EventKind<Payload>& event) {
    events.emplace(std::string(event.name), event.describe_into(records));
  }
};

// This list is kept by hand. A new event needs a line here, and the scan of the headers below
// fails until it has one.
Collected declared_events() {
  Collected c;
  c.add(clipboard::CLIPBOARD_HISTORY_CHANGED_EVENT);
  c.add(clipboard::CLIPBOARD_SAVE_STATUS_EVENT);
  c.add(clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT);
  c.add(clipboard::CLIPBOARD_SOURCE_PAUSED_EVENT);
  c.add(host::WINDOW_RESIZED_EVENT);
  c.add(host::WINDOW_FOCUS_CHANGED_EVENT);
  c.add(host::WINDOW_CLOSE_REQUESTED_EVENT);
  c.add(snippets::TEXT_EXPANSION_CANDIDATES_EVENT);
  c.add(snippets::TEXT_EXPANSION_VARIABLE_EVENT);
  c.add(snippets::TEXT_EXPANSION_FAILED_EVENT);
  c.add(summon::SHORTCUT_OPEN_HISTORY_EVENT);
  c.add(summon::SHORTCUT_REPEAT_SELECT_NEXT_EVENT);
  c.add(summon::SHORTCUT_OPEN_QUICK_PASTE_EVENT);
  c.add(summon::QUICK_PASTE_KEY_EVENT);
  c.add(summon::SHORTCUT_OPEN_SEARCH_EVENT);
  c.add(summon::SURFACE_CARD_CLICK_EVENT);
  c.add(summon::SURFACE_WILL_HIDE_EVENT);
  return c;
}

// Events and records are both put in name order, so the file does not depend on the order of the
// add() calls and changes only when a declaration does.
core::Json fixture_of(const Collected& c) {
  core::Json events = core::Json::array();
  for (const auto& [name, payload] : c.events) events.push_back(core::Json{{"name", name}, {"payload", payload}});
  std::map<std::string, core::Json> sorted;
  for (const auto& entry : c.records.items()) sorted.emplace(entry.key(), entry.value());
  core::Json records = core::Json::object();
  for (auto& [name, entry] : sorted) records[name] = std::move(entry);
  return core::Json{{"events", std::move(events)}, {"records", std::move(records)}};
}

TEST(EventFixture, IsCurrentWithTheDeclaredEvents) {
  const core::Json current = fixture_of(declared_events());
  // With the variable set, the file is written first and then compared like any other. The unnamed
  // stream closes at the end of its statement, before the file is loaded again.
  if (std::getenv("MARLOVENT_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(test_support::fixture_path("events.json")) << current.dump(1) << "\n";
  }
  EXPECT_EQ(test_support::load_json_fixture("events.json"), current)
      << "rewrite it with MARLOVENT_UPDATE_FIXTURES=1 and regenerate the page's types";
}

// An event declared in the sources but left out of the list above would
// reach the page untyped.
TEST(EventFixture, ListsEveryEventTheSourcesDeclare) {
  // Climbs from tests/fixtures/events.json to fixtures, then tests, then the project root, and
  // enters src from there.
  const std::filesystem::path src =
      test_support::fixture_path("events.json").parent_path().parent_path().parent_path() / "src";
  // Iterating a directory that does not exist would throw, so a wrong path stops the test here
  // with the path shown.
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  // Matches a declaration such as core::EventKind<T> NAME{"event-name"} and captures the quoted
  // name. A declaration has to keep this form, in a .h file, to be found.
  const std::regex declared(R"re(core::EventKind<[^>]*>\s+\w+\{"([^"]+)"\})re");
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The match iterator points into this string, so it needs a name and must live until the loop
    // is done.
    const std::string body = text.str();
    for (std::sregex_iterator it(body.begin(), body.end(), declared), end; it != end; ++it) found.insert((*it)[1]);
  }
  std::set<std::string> listed;
  for (const auto& [name, payload] : declared_events().events) listed.insert(name);
  // Comparing whole sets catches both an event missing from the list and a listed one that the
  // scan does not find.
  EXPECT_EQ(found, listed);
}

// Each payload is written by its field list, keys in the listed order.
TEST(EventFixture, PayloadsAreWrittenByTheirFieldLists) {
  struct Case {
    core::Json written;
    std::string expected;
  };
  // Covers absent optional values, which are written as null and not left out, a negative
  // coordinate, and an event without a payload, which is written as null.
  const Case cases[] = {
      {clipboard::CLIPBOARD_SAVE_STATUS_EVENT.payload({true, "/data", std::nullopt}),
       R"({"diskFull":true,"folder":"/data","readOnly":null})"},
      {clipboard::CLIPBOARD_SAVE_STATUS_EVENT.payload({true, "/data", "file_system"}),
       R"({"diskFull":true,"folder":"/data","readOnly":"file_system"})"},
      {clipboard::CLIPBOARD_SAVE_STATUS_EVENT.payload({false, std::nullopt, std::nullopt}),
       R"({"diskFull":false,"folder":null,"readOnly":null})"},
      {clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT.payload({"image"}), R"({"kind":"image"})"},
      {summon::SURFACE_CARD_CLICK_EVENT.payload({-5, 12}), R"({"screen_x":-5,"screen_y":12})"},
      {summon::QUICK_PASTE_KEY_EVENT.payload({"ArrowDown"}), R"({"key":"ArrowDown"})"},
      {snippets::TEXT_EXPANSION_FAILED_EVENT.payload({"busy"}), R"({"reason":"busy"})"},
      {host::WINDOW_RESIZED_EVENT.payload({640, 480}), R"({"width":640,"height":480})"},
      {host::WINDOW_FOCUS_CHANGED_EVENT.payload({true}), R"({"focused":true})"},
      {summon::SURFACE_WILL_HIDE_EVENT.payload(), "null"},
  };
  // Comparing the dumped text also fixes the order of the keys: "width" must come before "height",
  // as its field list has it.
  for (const auto& c : cases) EXPECT_EQ(core::dump_json(c.written), c.expected);
}

}  // namespace
}  // namespace marlovent::commands
