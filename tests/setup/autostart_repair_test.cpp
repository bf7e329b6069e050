// An autostart entry left from before: what a start does with it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/xdg/xdg_autostart.h"
#include "setup/autostart.h"
#include "support/temp_dir.h"

namespace marlovent::shell {
namespace {

// The decision is a function of the facts alone, so it is checked here without files. A gone
// program's entry is rewritten only if autostart is on and the running program's path is known;
// otherwise it is removed. If the entry's program exists, only an installed program may take it
// over, and only while autostart is on.
TEST(AutostartRepair, AnEntryForAGoneProgramIsRewrittenWhileOnAndRemovedWhileOff) {
  const std::filesystem::path build = "/work/build/marlovent";
  const std::filesystem::path installed = "/usr/bin/marlovent";
  struct Case {
    const char* name;
    AutostartFacts facts;
    AutostartRepair expected;
  };
  // Facts a row leaves out keep their defaults, so a row without entry_program stands for no entry
  // at all.
  const std::vector<Case> cases{
      {"no entry", {.running = installed, .running_installed = true, .enabled = true}, AutostartRepair::Keep},
      {"gone, on", {.entry_program = build, .running = installed, .enabled = true}, AutostartRepair::Rewrite},
      {"gone, off", {.entry_program = build, .running = installed, .enabled = false}, AutostartRepair::Remove},
      {"gone, on, own path unknown", {.entry_program = build, .enabled = true}, AutostartRepair::Remove},
      {"there, the same program",
       {.entry_program = installed,
        .entry_program_exists = true,
        .running = installed,
        .running_installed = true,
        .enabled = true},
       AutostartRepair::Keep},
      {"there, the installed program takes it over",
       {.entry_program = build,
        .entry_program_exists = true,
        .running = installed,
        .running_installed = true,
        .enabled = true},
       AutostartRepair::Rewrite},
      {"there, a build folder leaves the installed one's entry",
       {.entry_program = installed, .entry_program_exists = true, .running = build, .enabled = true},
       AutostartRepair::Keep},
      {"there, off: the setting's command removes it, not the start",
       {.entry_program = build, .entry_program_exists = true, .running = installed, .running_installed = true},
       AutostartRepair::Keep},
  };
  for (const Case& c : cases) EXPECT_EQ(autostart_repair(c.facts), c.expected) << c.name;
}

TEST(AutostartRepair, AnEntryNamingADeletedBuildFolderStartsTheRunningProgramAgain) {
  test_support::TempDir dir;
  const auto old_program = dir.path() / "old-build" / "marlovent";
  const auto running = dir.path() / "usr" / "bin" / "marlovent";
  // Both programs must exist as files, because the repair looks at whether the entry's program is
  // still there.
  for (const auto& program : {old_program, running}) {
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
  }
  platform::xdg::XdgAutostart autostart(dir.path() / "autostart");
  ASSERT_TRUE(set_autostart_registry(autostart, old_program, true));
  // Answers no for every path. If the running program counted as installed, the first repair below
  // would take the entry over instead of keeping it.
  const auto not_installed = [](const std::filesystem::path&) { return false; };

  auto repaired = repair_autostart_entry(autostart, true, running, not_installed);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(*repaired, AutostartRepair::Keep) << "its program is still there";

  // The entry itself is untouched; only the program it names disappears, which turns the same call
  // from Keep into Rewrite.
  std::filesystem::remove_all(old_program.parent_path());
  repaired = repair_autostart_entry(autostart, true, running, not_installed);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(*repaired, AutostartRepair::Rewrite);
  // The path is quoted, and the rewritten entry carries the --autostart argument.
  EXPECT_EQ(autostart.command_line(), "\"" + running.string() + "\" --autostart");

  // The entry now names this program, so deleting it makes the entry stale again. With autostart
  // off, the repair removes the entry file instead of pointing it elsewhere.
  std::filesystem::remove(running);
  repaired = repair_autostart_entry(autostart, false, old_program, not_installed);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(*repaired, AutostartRepair::Remove);
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
}

}  // namespace
}  // namespace marlovent::shell
