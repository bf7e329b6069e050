// The page's result and argument types are generated from
// tests/fixtures/records.json; these keep that file equal to the field lists
// the program encodes and reads with, the command fixture's result words
// equal to what the bodies return, and every described argument readable
// in the form its type describes.
//
// After changing a described record, rewrite the file with
//   MARLOVENT_UPDATE_FIXTURES=1 build/tests/marlovent_tests --gtest_filter='RecordFixture.*'
// then build: the build writes the page's types again from it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "platform/sim/sim_desktop.h"
#include "support/fixtures.h"

namespace marlovent::commands {
namespace {

core::Json described_records() {
  platform::sim::SimDesktop desktop;
  core::Json collected = core::Json::object();
  for (const auto& binding : build_command_table(desktop.platform())) {
    if (binding.add_result_schema != nullptr) binding.add_result_schema(collected);
    for (const auto& param : binding.params) {
      if (param.add_schema != nullptr) param.add_schema(collected);
    }
  }
  // By name, so the file does not reorder when commands move in the table.
  std::map<std::string, core::Json> sorted;
  for (const auto& entry : collected.items()) sorted.emplace(entry.key(), entry.value());
  core::Json out = core::Json::object();
  for (auto& [name, entry] : sorted) out[name] = std::move(entry);
  return out;
}

TEST(RecordFixture, EveryDescribedResultCarriesTheWordOfItsCommandRow) {
  const core::Json rows = test_support::load_json_fixture("commands.json");
  std::map<std::string, std::string> words;
  for (const auto& row : rows) words[row["name"].get<std::string>()] = row["result"].get<std::string>();
  platform::sim::SimDesktop desktop;
  std::size_t described = 0;
  for (const auto& binding : build_command_table(desktop.platform())) {
    if (binding.result.empty()) continue;
    ++described;
    EXPECT_EQ(binding.result, words[binding.name]) << binding.name;
  }
  EXPECT_GT(described, 0u);
}

// The name inside a type word: "AppClipboardProfile" of "AppClipboardProfile[]?".
std::string named_type(std::string word) {
  while (!word.empty() && (word.back() == '?' || word.back() == ']' || word.back() == '[')) word.pop_back();
  return word;
}

TEST(RecordFixture, EveryDescribedArgumentNamesARecordOfTheFile) {
  const core::Json records = described_records();
  const std::set<std::string> plain = {"bool", "string", "i64", "i32", "u32", "u64", "f64"};
  platform::sim::SimDesktop desktop;
  std::size_t described = 0;
  for (const auto& binding : build_command_table(desktop.platform())) {
    for (const auto& param : binding.params) {
      if (param.add_schema == nullptr) continue;
      const std::string name = named_type(param.type);
      if (plain.contains(name)) continue;
      ++described;
      EXPECT_TRUE(records.contains(name)) << binding.name << " " << param.key << ": " << param.type;
    }
  }
  EXPECT_GT(described, 0u);
}

TEST(RecordFixture, IsCurrentWithTheDescribedRecords) {
  const core::Json current = described_records();
  ASSERT_TRUE(current.contains("HistoryItem"));
  if (std::getenv("MARLOVENT_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(test_support::fixture_path("records.json")) << current.dump(1) << "\n";
  }
  EXPECT_EQ(test_support::load_json_fixture("records.json"), current)
      << "rewrite it with MARLOVENT_UPDATE_FIXTURES=1 and regenerate the page's types";
}

}  // namespace
}  // namespace marlovent::commands
