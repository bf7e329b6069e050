/*
 * Runs the invoke tool in a child process for each call and checks its exit status and printed
 * text, for answers and refusals alike, and what it leaves in the data folder.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent {
namespace {

test_support::ProcessResult invoke(const std::vector<std::string>& args) {
  std::vector<std::string> argv{MARLOVENT_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run_process(argv);
}

TEST(InvokeTool, AnswersResultsAndRefusalsWithExitStatus) {
  test_support::TempDir dir;
  const std::string data = (dir.path() / "data").string();
  // The cases share one data folder, which the first call finds missing. A refusal gives status 1,
  // with its message in the same output an answer would use.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{data, "get_current_app_version"}, 0, "\"0.1.0\"\n"},
      {{data, "get_current_app_version", "{\"ignored\":1}"}, 0, "\"0.1.0\"\n"},
      {{data, "no_such_command"}, 1, "Command no_such_command not found\n"},
      {{data, "get_current_app_version", "{not json"}, 1, "JSON error: invalid JSON text\n"},
  };
  for (const auto& c : cases) {
    const auto result = invoke(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[1] << " " << result.err;
    EXPECT_EQ(result.out, c.out) << c.args[1];
  }
  // The data folder is created with the database in it.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "marlovent.sqlite3"));
}

TEST(InvokeTool, FileWhereTheDataFolderShouldBeIsAFileSystemError) {
  test_support::TempDir dir;
  // A plain file stands where a parent folder is needed, so "blocker/data" cannot be created. The
  // inner block closes the stream, so the file is written before the tool starts.
  const auto blocker = dir.path() / "blocker";
  { std::ofstream(blocker) << "x"; }
  const auto result = invoke({(blocker / "data").string(), "get_current_app_version"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "file system error\n");
}

}  // namespace
}  // namespace marlovent
