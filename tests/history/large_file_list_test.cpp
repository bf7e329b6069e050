// A copy of 100,000 files with file history on: refused at capture, so the
// history list's answer stays small however often it is read, and the
// process's memory with it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"
#include "search/history_list.h"

namespace marlovent::history {
namespace {

namespace fs = std::filesystem;

// Takes the second number of statm, the resident pages, and turns it into kilobytes: with pages of
// 4096 bytes, 1000 pages give 4000. If the file can't be read, the result is 0.
long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::size_t listing_bytes(storage::ClipboardRepository& repository) {
  const auto items = search::list_history_items(repository);
  EXPECT_TRUE(items.has_value());
  core::Json answer = core::Json::array();
  for (const auto& item : items.value_or(std::vector<HistoryItem>{})) answer.push_back(to_json_value(item));
  return core::dump_json(answer).size();
}

class LargeFileList : public test_support::StoreTest {};

TEST_F(LargeFileList, TheListingStaysSmallAndMemoryFlat) {
  set_setting("file_history_enabled", "true");
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < 100'000; ++i) {
    paths.push_back(dir_ / "a-folder-with-a-long-name" / ("file-number-" + std::to_string(i) + ".txt"));
  }
  // The fallback is the outcome not wanted, so an error can't pass for the expected answer; the
  // next save turns it round for the same reason.
  ASSERT_EQ(save_file_paths(repo(), paths, std::string("files.exe")).value_or(SaveOutcome::Saved),
            SaveOutcome::Ignored);
  paths.resize(3);
  ASSERT_EQ(save_file_paths(repo(), paths, std::string("files.exe")).value_or(SaveOutcome::Ignored),
            SaveOutcome::Saved);
  // The path list is released before memory is measured, so it does not raise the starting figure.
  paths.clear();
  paths.shrink_to_fit();

  (void)listing_bytes(repo());
  // One listing has already run, so first-time allocations count towards the start.
  const long start = resident_kb();
  for (int i = 0; i < 20; ++i) EXPECT_LT(listing_bytes(repo()), 1024u * 1024u);
  // Allows growth of a fifth: from 50000 kB, up to 60000.
  EXPECT_LE(resident_kb(), start + start / 5);
}

}  // namespace
}  // namespace marlovent::history
