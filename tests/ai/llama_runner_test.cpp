// The model as a child process, played by a fake runtime script: the exact
// argument vector and prompt, output cleaning, exit codes, large output,
// time-outs, and the prompt file gone after every outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "ai/llama_runner.h"
#include "core/clock.h"
#include "platform/posix/posix_processes.h"
#include "support/fake_llama.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;

class LlamaRunner : public ::testing::Test {
 protected:
  core::Expected<std::string, LlamaRunError> run(const FakeLlama& fake, LlamaRunProfile profile = kIndexingProfile) {
    return run_llama_cli(processes, clock,
                         LlamaRunRequest{fake.executable(), temp / "model.gguf", "the prompt\nline two\n",
                                         prompt_file, profile});
  }

  test_support::TempDir temp;
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  std::filesystem::path prompt_file = temp / "prompts" / "p.prompt.txt";

  void SetUp() override { std::filesystem::create_directories(temp / "prompts"); }
};

TEST_F(LlamaRunner, ExactArgumentsAndPromptAndCleanedOutput) {
  FakeLlama fake(temp / "runtime", FakeLlama::answers("  <end_of_turn>answer <eos>here\n<end_of_turn>\n"));
  auto output = run(fake);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(*output, "answer here");
  EXPECT_EQ(fake.recorded_arguments(),
            (std::vector<std::string>{"-m", (temp / "model.gguf").string(), "-f", prompt_file.string(),
                                      "--no-display-prompt", "-st", "--temp", "0.1", "-c", "4096", "-n", "768",
                                      "--jinja", "--reasoning", "off"}));
  EXPECT_EQ(fake.recorded_prompt(), "the prompt\nline two\n");
  EXPECT_FALSE(std::filesystem::exists(prompt_file));
}

TEST_F(LlamaRunner, TokenLimitFollowsTheProfile) {
  FakeLlama fake(temp / "runtime", FakeLlama::answers("ok"));
  for (auto [profile, limit] : {std::pair{kSnippetProfile, "1024"}, std::pair{kTranslationProfile, "2048"}}) {
    ASSERT_TRUE(run(fake, profile).has_value());
    EXPECT_EQ(fake.recorded_arguments().at(11), limit);
  }
}

TEST_F(LlamaRunner, OutcomesTable) {
  struct Case {
    std::string name;
    std::string behaviour;
    core::Expected<std::string, LlamaRunError> want;
  };
  const std::vector<Case> cases = {
      {"empty output", "true", std::unexpected(LlamaRunError::CommandFailed)},
      {"only white space", "printf ' \\n\\t\\n'", std::unexpected(LlamaRunError::CommandFailed)},
      {"only the end of text", FakeLlama::prints(" [end of text]\n\n"), std::unexpected(LlamaRunError::CommandFailed)},
      {"end of text after the answer", FakeLlama::prints("the answer [end of text]\n\n\n"), std::string("the answer")},
      {"end of text inside the answer stays", FakeLlama::answers("a [end of text] b"), std::string("a [end of text] b")},
      {"only the context error line",
       FakeLlama::prints("Error: request (7238 tokens) exceeds the available context size (4096 tokens), try "
                         "increasing it\n"),
       std::unexpected(LlamaRunError::CommandFailed)},
      {"an answer that names an error", FakeLlama::answers("Error: the file was not found."),
       std::string("Error: the file was not found.")},
      {"invalid utf-8", FakeLlama::answering("printf 'a\\377b'"), std::string("a\xEF\xBF\xBD" "b")},
      {"exit 1 after a good answer", FakeLlama::answers("{\"ok\": true}") + "; exit 1",
       std::unexpected(LlamaRunError::CommandFailed)},
      {"killed by a signal", "kill -9 $$", std::unexpected(LlamaRunError::CommandFailed)},
  };
  for (const auto& c : cases) {
    FakeLlama fake(temp / ("runtime-" + std::to_string(&c - cases.data())), c.behaviour);
    EXPECT_EQ(run(fake), c.want) << c.name;
    EXPECT_FALSE(std::filesystem::exists(prompt_file)) << c.name;
  }
}

TEST_F(LlamaRunner, LargeOutputDoesNotHang) {
  FakeLlama fake(temp / "runtime", FakeLlama::answering("head -c 204800 /dev/zero | tr '\\0' 'a'"));
  auto output = run(fake);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->size(), 204800u);
}

TEST_F(LlamaRunner, AChildThatNeverStopsWritingIsKilledPastTheLimit) {
  FakeLlama fake(temp / "runtime", "exec cat /dev/zero");
  EXPECT_EQ(run(fake), std::unexpected(LlamaRunError::CommandFailed));
  EXPECT_FALSE(std::filesystem::exists(prompt_file));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // An answer just at the limit still counts.
  const std::size_t answer_bytes = LLAMA_OUTPUT_LIMIT_BYTES - std::string(" [end of text]\n\n\n").size();
  FakeLlama at_limit(temp / "runtime-at-limit", FakeLlama::answering("head -c " + std::to_string(answer_bytes) +
                                                                     " /dev/zero | tr '\\0' 'a'"));
  auto output = run(at_limit);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->size(), answer_bytes);
}

TEST_F(LlamaRunner, ChildPastItsTimeOutIsKilledAndReaped) {
  FakeLlama fake(temp / "runtime", "echo $$ > \"$here/pid.txt\"; exec sleep 30");
  auto output = run(fake, LlamaRunProfile{"768", 1});
  EXPECT_EQ(output, std::unexpected(LlamaRunError::TimedOut));
  EXPECT_FALSE(std::filesystem::exists(prompt_file));
  // Reaped: no child of ours is left, not even a zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The runtime's child processes (a wrapper's, or its own) go with it.
TEST_F(LlamaRunner, ATimeOutKillsEverythingTheChildStarted) {
  FakeLlama fake(temp / "runtime", "sleep 300 & echo $! > \"$here/started.txt\"; exec sleep 30");
  EXPECT_EQ(run(fake, LlamaRunProfile{"768", 1}), std::unexpected(LlamaRunError::TimedOut));
  pid_t started = 0;
  std::ifstream(temp / "runtime" / "started.txt") >> started;
  ASSERT_GT(started, 0);
  // Gone, or a zombie waiting for its new parent to reap it.
  const auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(started) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  EXPECT_TRUE(test_support::eventually(gone)) << "pid " << started << " still runs";
  if (!gone()) ::kill(started, SIGKILL);
}

TEST_F(LlamaRunner, StartFailureAndUnwritablePromptAreIo) {
  FakeLlama fake(temp / "runtime", "true");
  ::chmod(fake.executable().c_str(), 0644);
  EXPECT_EQ(run(fake), std::unexpected(LlamaRunError::Io));
  EXPECT_FALSE(std::filesystem::exists(prompt_file));
  prompt_file = temp / "missing-folder" / "p.txt";
  EXPECT_EQ(run(fake), std::unexpected(LlamaRunError::Io));
  EXPECT_EQ(fake.runs(), 0);
}

TEST_F(LlamaRunner, PromptFileRefusesALinkAtItsName) {
  FakeLlama fake(temp / "runtime", "true");
  std::filesystem::create_symlink(temp / "elsewhere.txt", prompt_file);
  EXPECT_EQ(run(fake), std::unexpected(LlamaRunError::Io));
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere.txt"));
}

TEST(LlamaPromptFiles, NamesAndPrivateFolder) {
  EXPECT_EQ(timed_prompt_file_name("indexing", 42, 1'767'225'600'123), "marlovent-indexing-42-1767225600123.prompt.txt");
  EXPECT_EQ(timed_prompt_file_name("snippet", 7, -5), "marlovent-snippet-7-0.prompt.txt");
  test_support::TempDir temp;
  auto folder = private_prompt_folder(temp.path());
  ASSERT_TRUE(folder.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Something planted at the name is not used.
  test_support::TempDir other;
  std::filesystem::create_symlink(temp.path(), other / folder->filename());
  EXPECT_FALSE(private_prompt_folder(other.path()).has_value());
}

TEST(LlamaPromptFiles, TimedRunUsesThePrivateFolderAndRemovesTheFile) {
  test_support::TempDir temp;
  FakeLlama fake(temp / "runtime", "echo \"$4\" > \"$here/path.txt\"; " + FakeLlama::answers("done"));
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  auto output = run_timed_llama_cli(processes, clock, temp.path(), "indexing", fake.executable(), temp / "m.gguf",
                                    "p", kIndexingProfile);
  EXPECT_EQ(output, std::string("done"));
  EXPECT_EQ(fake.recorded_prompt(), "p");
  auto folder = private_prompt_folder(temp.path()).value();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace marlovent::ai
