// What the pinned runtime really prints, replayed byte for byte by a fake
// runtime through the runner and the three features; and a runner started
// from a terminal, whose child must not reach that terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/indexing_prompt.h"
#include "ai/llama_runner.h"
#include "ai/snippet_draft_output.h"
#include "ai/translation_manager.h"
#include "core/clock.h"
#include "platform/posix/posix_processes.h"
#include "support/eventually.h"
#include "support/fake_llama.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;

std::string replay(const std::string& fixture, int exit_code) {
  const auto path = test_support::fixture_path("llama-b9631/" + fixture);
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return "cat '" + path.string() + "'; exit " + std::to_string(exit_code);
}

history::HistoryItemDetail text_item() {
  history::HistoryItemDetail item;
  item.id = 5;
  item.content_hash = "h5";
  item.content = "Hi Sam, thank you for your order 42.";
  return item;
}

struct Transcript {
  std::string fixture;
  int exit_code;
  // The runner's answer; none when the run must fail.
  std::optional<std::string> answer;
};

// The completion program prints the answer and " [end of text]"; the chat
// front end prints a console transcript that must never pass for an answer,
// also when its context-size error comes with exit status 0.
const std::vector<Transcript>& transcripts() {
  static const std::vector<Transcript> table{
      {"completion-translation.stdout", 0, "The weather is nice today. The meeting starts at 10."},
      {"completion-indexing.stdout", 0,
       R"({"indexable": true, "label": "command", "summary": "git status of a repository", "keywords": ["git", "status", "repository"], "searchText": "git status repository working tree", "reason": "a shell command", "confidence": 0.9})"},
      {"completion-snippet.stdout", 0,
       R"({"shouldCreate": true, "title": "Order thanks", "trigger": ";order-thanks", "content": "Hi {{name}}, thank you for your order {{order}}.", "category": "reply", "variables": ["name", "order"], "reason": "a reusable reply"})"},
      {"completion-context-overflow.stdout", 1, std::nullopt},
      {"cli-translation.stdout", 0, std::nullopt},
      {"cli-indexing.stdout", 0, std::nullopt},
      {"cli-snippet.stdout", 0, std::nullopt},
      {"cli-context-overflow.stdout", 0, std::nullopt},
  };
  return table;
}

TEST(LlamaTranscripts, ReplayedThroughTheRunnerAndTheFeatures) {
  test_support::TempDir temp;
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  auto translations = new_translation_manager(temp / "data", processes, clock).value();
  for (const auto& t : transcripts()) {
    SCOPED_TRACE(t.fixture);
    FakeLlama fake(temp / t.fixture, replay(t.fixture, t.exit_code));

    const auto answer = run_llama_cli(
        processes, clock, LlamaRunRequest{fake.executable(), temp / "m.gguf", "p", temp / "p.prompt.txt",
                                          kIndexingProfile});
    if (t.answer) {
      EXPECT_EQ(answer, *t.answer);
    } else {
      EXPECT_EQ(answer, std::unexpected(LlamaRunError::CommandFailed));
    }

    // Translation stores the answer alone, or fails the job.
    auto job = translations->start_translation_job(5, TranslationTargetLanguage::english, "今日は天気がいいです。",
                                                   fake.executable(), temp / "m.gguf");
    ASSERT_TRUE(job.has_value());
    LocalAiTranslationJob done;
    for (int i = 0; i < 1500; ++i) {
      done = translations->translation_job_status(job->job_id).value();
      if (done.phase != TranslationJobPhase::running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (t.answer) {
      EXPECT_EQ(done.phase, TranslationJobPhase::completed);
      EXPECT_EQ(done.translated_text, *t.answer);
    } else {
      EXPECT_EQ(done.phase, TranslationJobPhase::failed);
      EXPECT_EQ(done.translated_text, "");
      EXPECT_EQ(done.error_message, "ローカル翻訳に失敗しました。元の履歴は変更していません");
    }

    // Indexing and drafting read their JSON from the answers meant for them.
    if (t.answer && t.fixture == "completion-indexing.stdout") {
      const auto analysis = parse_indexing_output(*answer);
      ASSERT_TRUE(analysis.has_value());
      EXPECT_EQ(analysis->label, "command");
      EXPECT_EQ(analysis->summary, "git status of a repository");
    }
    if (t.answer && t.fixture == "completion-snippet.stdout") {
      const auto draft = parse_snippet_draft_output(*answer, text_item(), {});
      ASSERT_TRUE(draft.has_value());
      EXPECT_EQ(draft->title, "Order thanks");
      EXPECT_EQ(draft->trigger, ";order-thanks");
      EXPECT_EQ(draft->variables.size(), 2u);
    }
  }
}

std::string fixture_bytes(const std::string& fixture) {
  std::ifstream in(test_support::fixture_path("llama-b9631/" + fixture), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The runtime stops without its closing marker when it reaches the token
// limit or fills its context, and exits 0; under load it also loses the
// tail of what it printed. Each cut of the recorded translation is a
// failure, asked for once more, and never a completed translation.
TEST(LlamaTranscripts, ACutAnswerIsRunOnceMoreAndNeverCompletes) {
  const std::string whole = fixture_bytes("completion-translation.stdout");
  const std::string answer = "The weather is nice today. The meeting starts at 10.";
  ASSERT_TRUE(whole.starts_with(answer + " [end of text]")) << whole;
  const std::size_t marker = whole.find(" [end of text]");
  struct Cut {
    std::string name;
    std::size_t bytes;
  };
  const std::vector<Cut> cuts{
      {"at the token limit: the answer without its marker", marker},
      {"mid-sentence", answer.find("The meeting") + 5},
      {"inside the marker", marker + 8},
      {"nothing at all", 0},
  };
  test_support::TempDir temp;
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  auto translations = new_translation_manager(temp / "data", processes, clock).value();
  const auto full = test_support::fixture_path("llama-b9631/completion-translation.stdout").string();
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const auto folder = temp / ("cut-" + std::to_string(&cut - cuts.data()));
    FakeLlama always(folder / "always", "head -c " + std::to_string(cut.bytes) + " '" + full + "'");
    EXPECT_EQ(run_llama_cli(processes, clock,
                            LlamaRunRequest{always.executable(), temp / "m.gguf", "p", temp / "p.prompt.txt",
                                            kTranslationProfile}),
              std::unexpected(LlamaRunError::CommandFailed));
    EXPECT_EQ(always.runs(), 2);

    auto job = translations->start_translation_job(5, TranslationTargetLanguage::english, "今日は天気がいいです。",
                                                   always.executable(), temp / "m.gguf");
    ASSERT_TRUE(job.has_value());
    ASSERT_TRUE(test_support::eventually(
        [&] { return translations->translation_job_status(job->job_id)->phase != TranslationJobPhase::running; }));
    const auto done = translations->translation_job_status(job->job_id).value();
    EXPECT_EQ(done.phase, TranslationJobPhase::failed);
    EXPECT_EQ(done.translated_text, "");
    EXPECT_EQ(done.error_message, "ローカル翻訳に失敗しました。元の履歴は変更していません");
    EXPECT_EQ(translations->finished_translation_text(job->job_id).error(), LocalTranslationError::MissingResult);

    // Cut the first time only: the second run's whole answer is taken.
    FakeLlama once(folder / "once", "if [ -e \"$here/cut-done\" ]; then cat '" + full + "'; else touch \"$here/cut-done\"; head -c " +
                                        std::to_string(cut.bytes) + " '" + full + "'; fi");
    EXPECT_EQ(run_llama_cli(processes, clock,
                            LlamaRunRequest{once.executable(), temp / "m.gguf", "p", temp / "p.prompt.txt",
                                            kTranslationProfile}),
              answer);
    EXPECT_EQ(once.runs(), 2);
  }
}

// Reads what reached the terminal until `mark`, which the process on the
// terminal writes after the run: everything before it came from the run.
std::string terminal_output_until(int master, const std::string& mark) {
  std::string seen;
  while (seen.find(mark) == std::string::npos) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  const auto at = seen.find(mark);
  return at == std::string::npos ? seen : seen.substr(0, at);
}

TEST(LlamaTerminal, ARunFromATerminalNeverReachesIt) {
  test_support::TempDir temp;
  // As the chat front end does: its console goes to the terminal when it
  // can open one, else to standard output.
  FakeLlama fake(temp / "runtime",
                 "if (exec 3>/dev/tty) 2>/dev/null; then printf 'the prompt and the answer [end of text]' > /dev/tty; "
                 "else " + FakeLlama::answers("the answer") + "; fi");

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  int answer_pipe[2];
  ASSERT_EQ(::pipe(answer_pipe), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The process a user started from a terminal: the terminal is its
    // controlling terminal and its standard streams.
    ::close(answer_pipe[0]);
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0) ::_exit(2);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    platform::posix::PosixProcesses processes;
    core::RealClock clock;
    const auto answer = run_llama_cli(
        processes, clock, LlamaRunRequest{fake.executable(), temp / "m.gguf", "p", temp / "p.prompt.txt",
                                          kIndexingProfile});
    const std::string text = answer ? *answer : "failed";
    if (::write(answer_pipe[1], text.data(), text.size()) < 0) ::_exit(3);
    ::close(answer_pipe[1]);
    if (::write(1, "END-OF-RUN", 10) < 0) ::_exit(4);
    // Stay on the terminal until the test has read it.
    char byte;
    (void)::read(0, &byte, 1);
    ::_exit(0);
  }
  ::close(answer_pipe[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(answer_pipe[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(answer_pipe[0]);

  EXPECT_EQ(terminal_output_until(master, "END-OF-RUN"), "");
  EXPECT_EQ(answer, "the answer");
  EXPECT_EQ(::write(master, "\n", 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace marlovent::ai
