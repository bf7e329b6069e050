// Every command the program registers must match its row in the command
// fixture (name, parameters in order, kinds, types, async), and must refuse a
// missing or ill-typed argument before its body runs.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

// Loaded on first use and kept for the whole run, so the returned reference stays valid for every
// caller.
const core::Json& fixture() {
  static const core::Json rows = test_support::load_json_fixture("commands.json");
  return rows;
}

std::map<std::string, core::Json> fixture_by_name() {
  std::map<std::string, core::Json> rows;
  for (const auto& row : fixture()) rows.emplace(row["name"].get<std::string>(), row);
  return rows;
}

// Brings a fixture row's type into the form a binding uses: the service name for a service, the
// type word for an argument. Other kinds have no type, and the binding's must then be empty too.
std::string param_type(const core::Json& param) {
  if (param["kind"] == "service") return param["service"].get<std::string>();
  if (param["kind"] == "arg") return param["type"].get<std::string>();
  return "";
}

// A value every argument of that type word accepts; none for records, whose
// valid forms belong to their owners.
std::optional<core::Json> sample_for(std::string type) {
  // An empty result has two meanings the caller must tell apart by the type word: an optional
  // argument can simply be left out, while a record has no sample here and ends the walk through
  // that command's arguments.
  if (type.ends_with("?")) return std::nullopt;  // absent is valid
  if (type.ends_with("[]")) return core::Json::array();
  static const std::map<std::string, core::Json> samples = {
      {"bool", true}, {"string", ""}, {"i64", 0}, {"u32", 0}, {"i32", 0}, {"u64", 0}, {"channel", "__CHANNEL__:1"},
  };
  const auto found = samples.find(type);
  if (found == samples.end()) return std::nullopt;
  return found->second;
}

// Strings and channels get a number; everything else gets a string, which is no boolean, number,
// array or record.
core::Json wrong_value_for(const std::string& type) {
  if (type == "string" || type == "string?" || type == "channel") return 5;
  return "not this type";
}

TEST(CommandFixture, ListsEveryCommandOnce) {
  std::set<std::string> names;
  for (const auto& row : fixture()) names.insert(row["name"].get<std::string>());
  // The row count and the count of distinct names must agree: a repeated name would shrink only
  // the set. Both numbers change when a command is added to the fixture.
  EXPECT_EQ(fixture().size(), 196u);
  EXPECT_EQ(names.size(), 196u);
}

// Checks both directions: each registered command has a row that is not pending, and each row that
// is not pending has a registered command.
TEST(CommandFixture, RegisteredCommandsMatchTheirRowsAndLiveRowsAreRegistered) {
  const auto rows = fixture_by_name();
  platform::sim::SimDesktop desktop;
  const auto table = build_command_table(desktop.platform());
  std::set<std::string> registered;
  for (const auto& binding : table) {
    ASSERT_TRUE(registered.insert(binding.name).second) << "registered twice: " << binding.name;
    const auto found = rows.find(binding.name);
    ASSERT_NE(found, rows.end()) << "not a command of the program: " << binding.name;
    const core::Json& row = found->second;
    EXPECT_FALSE(row["pending"].get<bool>()) << binding.name << " is live: mark its row as no longer pending";
    EXPECT_EQ(binding.async, row["async"].get<bool>()) << binding.name;
    // Stops the test on a different count, because the loop below uses one index for both lists.
    ASSERT_EQ(binding.params.size(), row["params"].size()) << binding.name;
    for (std::size_t i = 0; i < binding.params.size(); ++i) {
      const auto& param = row["params"][i];
      EXPECT_EQ(binding.params[i].key, param["key"]) << binding.name << " #" << i;
      EXPECT_EQ(binding.params[i].kind, param["kind"]) << binding.name << " #" << i;
      EXPECT_EQ(binding.params[i].type, param_type(param)) << binding.name << " #" << i;
    }
  }
  for (const auto& [name, row] : rows) {
    if (!row["pending"].get<bool>()) {
      EXPECT_TRUE(registered.contains(name)) << name << " is marked live";
    }
  }
}

// Sends each argument twice, first left out and then with a wrong value, while the arguments
// before it hold valid samples. For parameters (bool, i64) the calls carry: nothing, a bad bool, a
// good bool alone, then a good bool with a bad i64.
TEST(CommandFixture, EveryArgumentIsRefusedWhenMissingOrIllTypedBeforeTheBodyRuns) {
  test_support::TempDir dir;
  platform::sim::SimDesktop desktop;
  auto services = shell::open_app_services(dir.path(), desktop.platform());
  ASSERT_TRUE(services) << services.error();
  // The table is built afresh for the dispatcher, which shares the registry holding the opened
  // services.
  Dispatcher dispatcher(build_command_table(desktop.platform()), services->registry);

  for (const auto& binding : dispatcher.table()) {
    core::Json valid = core::Json::object();
    for (const auto& param : binding.params) {
      if (param.kind != "arg") continue;
      // The prefix names both the argument and the command, so a refusal caused by another
      // argument does not pass.
      const std::string prefix = "invalid args `" + param.key + "` for command `" + binding.name + "`: ";
      // An optional argument may be absent, so only its ill-typed form is tried.
      if (!param.type.ends_with("?")) {
        auto missing = test_support::make_call(binding.name, valid);
        ASSERT_TRUE(dispatcher.dispatch_command(std::move(missing.call)));
        // Commands may answer from a task of their own, so the answer is waited for before it is
        // read.
        ASSERT_TRUE(test_support::wait_for_answer(missing)) << binding.name;
        EXPECT_EQ(missing.answer->value().text, missing_key_text(param.key, binding.name));
      }
      core::Json wrong = valid;
      wrong[param.key] = wrong_value_for(param.type);
      auto ill_typed = test_support::make_call(binding.name, wrong);
      ASSERT_TRUE(dispatcher.dispatch_command(std::move(ill_typed.call)));
      ASSERT_TRUE(test_support::wait_for_answer(ill_typed)) << binding.name;
      EXPECT_FALSE(ill_typed.answer->value().ok) << binding.name << " " << param.key;
      EXPECT_TRUE(ill_typed.answer->value().text.starts_with(prefix)) << ill_typed.answer->value().text;

      const auto sample = sample_for(param.type);
      if (!sample && !param.type.ends_with("?")) break;  // later keys need a valid record first
      // Later rounds need this key to decode, or they would be refused here and never reach their
      // own argument.
      if (sample) valid[param.key] = *sample;
    }
  }
}

}  // namespace
}  // namespace marlovent::commands
