// Translation jobs: chunking, the prompt, the worker with a fake runtime,
// the one-job rule and the failure messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "ai/translation_manager.h"
#include "core/clock.h"
#include "platform/posix/posix_processes.h"
#include "support/fake_llama.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;

// Runs of one character each, joined by line feeds. Out of line: GCC 12
// warns falsely about `std::string(n, c) + "\n"` once it is inlined.
[[gnu::noinline]] std::string lines_of(std::initializer_list<std::pair<std::size_t, char>> runs) {
  std::string text;
  for (const auto& [n, c] : runs) {
    if (!text.empty()) text.push_back('\n');
    text.append(n, c);
  }
  return text;
}

// Upper-cases only the source text between the prompt's markers.
const std::string kUpperCaseSource =
    "sed -n '/^<<<MARLOVENT_SOURCE_TEXT$/,/^MARLOVENT_SOURCE_TEXT$/p' \"$prompt\" | sed '1d;$d' | tr 'a-z' 'A-Z'";

class Translation : public ::testing::Test {
 protected:
  void make(const std::string& behaviour) {
    fake = std::make_unique<FakeLlama>(temp / "runtime", behaviour);
    manager = new_translation_manager(temp / "data", processes, clock).value();
  }

  LocalAiTranslationJob wait_until_finished(std::uint64_t job_id) {
    LocalAiTranslationJob job;
    if (test_support::eventually([&] {
          job = manager->translation_job_status(job_id).value();
          return job.phase != TranslationJobPhase::running;
        })) {
      return job;
    }
    ADD_FAILURE() << "job never finished";
    return {};
  }

  TranslationResult<LocalAiTranslationJob> start(std::string text) {
    return manager->start_translation_job(5, TranslationTargetLanguage::english, std::move(text), fake->executable(),
                                          temp / "model.gguf");
  }

  test_support::TempDir temp;
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  std::unique_ptr<FakeLlama> fake;
  std::unique_ptr<TranslationManager> manager;
};

TEST(TranslationChunks, Table) {
  auto sizes = [](std::string_view text) {
    std::vector<std::size_t> out;
    for (const auto& chunk : split_translation_chunks(text)) out.push_back(chunk.size());
    return out;
  };
  EXPECT_EQ(sizes(std::string(4000, 'a')), (std::vector<std::size_t>{1800, 1800, 400}));
  EXPECT_EQ(split_translation_chunks("one\n\ntwo\n"), std::vector<std::string>{"one\n\ntwo\n"});
  EXPECT_EQ(sizes(lines_of({{1000, 'a'}, {1000, 'b'}})), (std::vector<std::size_t>{1001, 1000}));
  EXPECT_EQ(sizes(lines_of({{1, 'x'}, {2000, 'c'}})), (std::vector<std::size_t>{2, 1800, 200}));
  EXPECT_TRUE(split_translation_chunks("").empty());
  std::string kana;
  for (int i = 0; i < 1801; ++i) kana += "あ";
  EXPECT_EQ(sizes(kana), (std::vector<std::size_t>{1800 * 3, 3}));  // characters, not bytes
}

TEST(TranslationTargets, OnlyTheExactWords) {
  EXPECT_EQ(parse_translation_target("ja"), TranslationTargetLanguage::japanese);
  EXPECT_EQ(parse_translation_target("english"), TranslationTargetLanguage::english);
  for (auto bad : {"EN", " en", "Japanese", ""}) {
    EXPECT_EQ(parse_translation_target(bad).error(), LocalTranslationError::UnsupportedTargetLanguage) << bad;
    EXPECT_EQ(translation_error_message(parse_translation_target(bad).error()),
              "翻訳先は日本語または英語を選んでください");
  }
}

TEST(TranslationPrompt, ByteForByte) {
  EXPECT_EQ(build_translation_prompt("こんにちは\n", TranslationTargetLanguage::english),
            "You are a precise local translation engine inside Marlovent.\n"
            "Translate SOURCE_TEXT to English.\n"
            "Preserve meaning, line breaks, URLs, code, commands, placeholders, and numbers.\n"
            "Return only the translated text. Do not add explanations or labels.\n"
            "SOURCE_TEXT:\n<<<MARLOVENT_SOURCE_TEXT\nこんにちは\n\nMARLOVENT_SOURCE_TEXT\n");
}

TEST_F(Translation, ChunksRunInOrderAndJoinWithLineFeeds) {
  make(FakeLlama::answering(kUpperCaseSource));
  const std::string text = std::string(4000, 'a');
  auto started = start(text).value();
  EXPECT_EQ(started.phase, TranslationJobPhase::running);
  EXPECT_EQ(started.chunks_total, 3u);
  EXPECT_EQ(started.chunks_completed, 0u);
  EXPECT_TRUE(started.translated_text.empty());
  auto done = wait_until_finished(started.job_id);
  EXPECT_EQ(done.phase, TranslationJobPhase::completed);
  EXPECT_EQ(done.chunks_completed, 3u);
  EXPECT_EQ(done.translated_text, lines_of({{1800, 'A'}, {1800, 'A'}, {400, 'A'}}));
  EXPECT_EQ(manager->finished_translation_text(started.job_id).value(), done.translated_text);
  EXPECT_EQ(fake->recorded_arguments().at(11), "2048");
  EXPECT_EQ(fake->recorded_arguments()[3], (manager->prompt_folder() / "translation-1-2.prompt.txt").string());
  EXPECT_TRUE(std::filesystem::is_empty(manager->prompt_folder()));
  struct stat info {};
  ASSERT_EQ(::stat(manager->prompt_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Translation, OneJobAtATime) {
  make("sleep 1; " + FakeLlama::answers("done"));
  auto first = start("hello").value();
  EXPECT_EQ(start("again").error(), LocalTranslationError::Busy);
  EXPECT_EQ(translation_error_message(LocalTranslationError::Busy), "別の翻訳を実行中です");
  EXPECT_EQ(wait_until_finished(first.job_id).translated_text, "done");
  auto second = start("next").value();
  EXPECT_EQ(second.job_id, first.job_id + 2);  // the refused start used up an id
  EXPECT_EQ(manager->translation_job_status(first.job_id).error(), LocalTranslationError::MissingResult);
  wait_until_finished(second.job_id);
}

TEST_F(Translation, FailuresKeepTheirMessage) {
  struct Case {
    std::string behaviour;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"printf '   \\n  '", "ローカル翻訳に失敗しました。元の履歴は変更していません"},
      {"exec sleep 30", "翻訳がタイムアウトしました。元の履歴は変更していません"},
      {FakeLlama::answers("ok") + "; exit 1", "ローカル翻訳に失敗しました。元の履歴は変更していません"},
  };
  for (const auto& c : cases) {
    make(c.behaviour);
    manager->set_chunk_timeout_seconds_for_test(1);
    auto job = wait_until_finished(start("hello").value().job_id);
    EXPECT_EQ(job.phase, TranslationJobPhase::failed) << c.behaviour;
    EXPECT_EQ(job.error_message, c.message) << c.behaviour;
    EXPECT_EQ(manager->finished_translation_text(job.job_id).error(), LocalTranslationError::MissingResult);
  }
}

TEST_F(Translation, SourceLimits) {
  make(FakeLlama::answers("x"));
  EXPECT_EQ(start(" \n ").error(), LocalTranslationError::EmptySource);
  EXPECT_EQ(start(std::string(50'001, 'a')).error(), LocalTranslationError::SourceTooLong);
  auto accepted = start(std::string(50'000, 'a'));
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->chunks_total, 28u);
  wait_until_finished(accepted->job_id);
}

TEST_F(Translation, AWorkerThatCannotStartFailsTheJob) {
  fake = std::make_unique<FakeLlama>(temp / "runtime", FakeLlama::answers("x"));
  std::filesystem::create_directories(temp / "prompts");
  TranslationManager refusing(temp / "prompts", processes, clock, [](std::function<void()>) { return false; });
  auto started = refusing.start_translation_job(1, TranslationTargetLanguage::japanese, "hello", fake->executable(),
                                                temp / "m.gguf");
  EXPECT_EQ(started.error(), LocalTranslationError::Io);
  EXPECT_EQ(refusing.translation_job_status(1)->phase, TranslationJobPhase::failed);
  // A later start is not refused as busy.
  EXPECT_EQ(refusing.start_translation_job(1, TranslationTargetLanguage::japanese, "hello", fake->executable(),
                                           temp / "m.gguf")
                .error(),
            LocalTranslationError::Io);
}

}  // namespace
}  // namespace marlovent::ai
