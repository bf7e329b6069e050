#pragma once

// A data folder with the program's services over the sim desktop, its
// command table, and a history holding one item of each kind, for tests that
// go through the backup commands as the page calls them.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::test_support {

inline std::filesystem::path oracle(const std::string& name) {
  return std::filesystem::path(MARLOVENT_TEST_FIXTURES).parent_path() / "oracles" / name;
}

// Runs one of the Python oracles; fails the test when it exits non-zero.
inline core::Json run_oracle(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = run_process(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  if (result.exit_code != 0 || result.out.empty()) return core::Json();
  auto parsed = core::parse_json(result.out);
  return parsed.value_or(core::Json());
}

class BackupWorld {
 public:
  BackupWorld();

  storage::ClipboardRepository& repository() { return *services_.repository; }
  storage::SettingsRepository& settings() { return *services_.settings; }
  platform::sim::SimDesktop& desktop() { return desktop_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path images_dir() const { return services_.repository->images_dir(); }

  Answer call(const std::string& name, const core::Json& args);
  // The decoded result; fails the test on a refusal.
  core::Json ok(const std::string& name, const core::Json& args);
  // The refusal text; fails the test on a success.
  std::string refused(const std::string& name, const core::Json& args);

  std::int64_t count(const std::string& sql);
  std::vector<std::string> texts(const std::string& sql);

  // A text with a comma, quotes and a line break, an HTML-only rich text, a
  // file list of two paths, an image, and an image whose file was deleted,
  // each copied a second after the one before.
  void fill_one_of_each();

 private:
  TempDir dir_;
  platform::sim::SimDesktop desktop_;
  shell::AppServices services_;
  std::optional<commands::Dispatcher> dispatcher_;
};

}  // namespace marlovent::test_support
