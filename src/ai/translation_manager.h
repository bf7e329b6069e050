/*
 * Holds the data and the manager for translating one text at a time on the local machine. A
 * LocalAiTranslationJob begins as running and ends as completed or failed, and its describe
 * overload lays out the fields that to_json_value encodes for callers. TranslationManager hands
 * out copies of that job, never references, because its worker changes the original behind a
 * mutex. A caller starts a job, polls its status by id and fetches the text once it is completed;
 * a later start replaces a job that has ended.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "platform/processes.h"
#include "core/record_fields.h"

namespace marlovent::core {
class Clock;
}

namespace marlovent::ai {

// A fixed text reported with each job as modelVersion; it is not read from the model_file the job
// runs with.
inline constexpr std::string_view TRANSLATION_MODEL_VERSION = "gemma-4-e2b-llama-cpp-b9631-translation-v1";
// Counted in characters, not bytes, and inclusive: exactly 50,000 pass. One unbroken line of that
// length makes 28 chunks, 27 of 1,800 and a last one of 1,400.
inline constexpr std::size_t kTranslationMaxSourceChars = 50'000;
inline constexpr std::size_t kTranslationChunkChars = 1'800;

enum class TranslationTargetLanguage { japanese, english };
constexpr auto describe(const TranslationTargetLanguage*) {
  // The count in the template arguments goes with the number of pairs, so a new language changes
  // both. These words are also accepted by parse_translation_target, so an encoded value can be
  // read back.
  return core::words<TranslationTargetLanguage, 2>("TranslationTargetLanguage", {{{TranslationTargetLanguage::japanese, "japanese"}, {TranslationTargetLanguage::english, "english"}}});
}
enum class TranslationJobPhase { running, completed, failed };
constexpr auto describe(const TranslationJobPhase*) {
  return core::words<TranslationJobPhase, 3>("TranslationJobPhase", {{{TranslationJobPhase::running, "running"}, {TranslationJobPhase::completed, "completed"}, {TranslationJobPhase::failed, "failed"}}});
}

// Covers both refusals that come back from a call at once and failures inside the worker; the
// latter reach callers only as the job's error_message.
enum class LocalTranslationError {
  UnsupportedTargetLanguage,
  MissingSource,
  EmptySource,
  SourceTooLong,
  Busy,
  Lock,
  MissingResult,
  Io,
  CommandFailed,
  TimedOut,
  EmptyOutput,
};

std::string_view translation_error_message(LocalTranslationError error);
std::string_view translation_error_diagnostic(LocalTranslationError error);
// Exactly "ja"/"japanese" and "en"/"english".
core::Expected<TranslationTargetLanguage, LocalTranslationError> parse_translation_target(std::string_view text);

// A snapshot of one job. translated_text stays empty until the phase is completed, and
// error_message is set only when it is failed.
struct LocalAiTranslationJob {
  std::uint64_t job_id = 0;
  std::int64_t item_id = 0;
  TranslationTargetLanguage target_language = TranslationTargetLanguage::japanese;
  std::string source_text;
  std::string translated_text;
  TranslationJobPhase phase = TranslationJobPhase::running;
  std::uint64_t chunks_total = 0;
  // Rises by one with each finished chunk while the job runs; after a failure it stays at the
  // number that succeeded.
  std::uint64_t chunks_completed = 0;
  std::optional<std::string> error_message;
};

// The label, the model and that nothing leaves the machine travel with the job.
constexpr auto describe(const LocalAiTranslationJob*) {
  return core::record(
      "LocalAiTranslationJob",
      core::field("jobId", &LocalAiTranslationJob::job_id),
      core::field("itemId", &LocalAiTranslationJob::item_id),
      core::field("targetLanguage", &LocalAiTranslationJob::target_language),
      core::computed("targetLabel",
                     +[](const LocalAiTranslationJob& job) {
                       // The unary plus turns the captureless lambda into a plain function
                       // pointer. Computed entries have no member behind them, so they exist only
                       // in the encoded record.
                       return std::string(job.target_language == TranslationTargetLanguage::japanese ? "日本語"
                                                                                                     : "English");
                     }),
      core::field("sourceText", &LocalAiTranslationJob::source_text),
      core::field("translatedText", &LocalAiTranslationJob::translated_text),
      core::field("phase", &LocalAiTranslationJob::phase),
      core::field("chunksTotal", &LocalAiTranslationJob::chunks_total),
      core::field("chunksCompleted", &LocalAiTranslationJob::chunks_completed),
      core::field("errorMessage", &LocalAiTranslationJob::error_message),
      core::computed("externalSending", +[](const LocalAiTranslationJob&) { return false; }),
      core::computed("modelVersion",
                     +[](const LocalAiTranslationJob&) { return std::string(TRANSLATION_MODEL_VERSION); }));
}
core::Json to_json_value(const LocalAiTranslationJob& job);

// Lines keep their line feeds; a chunk holds at most 1,800 characters and a
// longer line is cut into pieces of its own.
std::vector<std::string> split_translation_chunks(std::string_view text);
std::string build_translation_prompt(std::string_view chunk, TranslationTargetLanguage language);

// Errors stay as enum values inside the manager's interface; translation_error_message turns one
// into text for the user.
template <class T>
using TranslationResult = core::Expected<T, LocalTranslationError>;

// The one current translation job and the worker that runs it, chunk by
// chunk, on a thread of its own.
class TranslationManager {
 public:
  // Starts a worker for one job; answers false when no thread could start.
  using ThreadStarter = std::function<bool(std::function<void()>)>;

  TranslationManager(std::filesystem::path prompt_folder, platform::Processes& processes, core::Clock& clock,
                     ThreadStarter start_thread = {});

  const std::filesystem::path& prompt_folder() const { return prompt_folder_; }

  // Returns as soon as the worker has been started, not when the translation is done. Errors are
  // EmptySource, SourceTooLong, Busy while another job runs, Lock, and Io when no thread could
  // start; in that last case the job remains visible as failed.
  TranslationResult<LocalAiTranslationJob> start_translation_job(std::int64_t item_id,
                                                                 TranslationTargetLanguage language,
                                                                 std::string text,
                                                                 const std::filesystem::path& executable,
                                                                 const std::filesystem::path& model_file);
  TranslationResult<LocalAiTranslationJob> translation_job_status(std::uint64_t job_id);
  // Gives text only for a completed job, so polling translation_job_status has to come first.
  TranslationResult<std::string> finished_translation_text(std::uint64_t job_id);

  // Tests shorten the per-chunk time-out.
  void set_chunk_timeout_seconds_for_test(std::int64_t seconds) { chunk_timeout_seconds_ = seconds; }

 private:
  void run_translation_job(std::uint64_t job_id, TranslationTargetLanguage language, std::vector<std::string> chunks,
                           std::filesystem::path executable, std::filesystem::path model_file);
  void record_chunk_done(std::uint64_t job_id, std::uint64_t completed);
  void record_translation_progress(std::uint64_t job_id, std::string text, std::optional<std::string> message);

  std::filesystem::path prompt_folder_;
  // Held by reference and used from the worker thread, as is clock_, so both must live as long as
  // any running job.
  platform::Processes& processes_;
  core::Clock& clock_;
  ThreadStarter start_thread_;
  // Atomic because ids are drawn before current_ is locked.
  std::atomic<std::uint64_t> next_job_id_{1};
  // Applies to each chunk, not to the job: 28 chunks may take up to 28 × 180 = 5040 seconds of
  // model time. The worker reads it without a lock, so it should be set before a job starts.
  std::int64_t chunk_timeout_seconds_ = 180;
  // Empty until the first start, then holding the latest job, finished or not, until the next one
  // overwrites it.
  core::PoisonableMutex<std::optional<LocalAiTranslationJob>> current_;
};

// Creates the prompt folder (0700, with its parents) under the data folder.
TranslationResult<std::unique_ptr<TranslationManager>> new_translation_manager(const std::filesystem::path& data_dir,
                                                                               platform::Processes& processes,
                                                                               core::Clock& clock);

}  // namespace marlovent::ai
