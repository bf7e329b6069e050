/*
 * Translates a text with a local llama command, one chunk at a time on a worker thread, while
 * callers poll for progress. start_translation_job checks and splits the text, stores the job in
 * current_ and hands the chunks to run_translation_job, which builds a prompt per chunk and joins
 * the outputs. The worker reports back through record_chunk_done and record_translation_progress,
 * and callers read through translation_job_status and finished_translation_text. These methods
 * share current_, so each takes its lock and all but the start compare the job id before touching
 * the job.
 */
#include "ai/translation_manager.h"

#include <thread>

#include "ai/llama_runner.h"
#include "core/private_files.h"
#include "core/text_helpers.h"
#include "core/utf8.h"

namespace marlovent::ai {

namespace {

constexpr std::string_view kRunFailed = "ローカル翻訳に失敗しました。元の履歴は変更していません";

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// LlamaRunError grows. The return after the switch covers a value outside the enum.
LocalTranslationError from_run_error(LlamaRunError error) {
  switch (error) {
    case LlamaRunError::Io: return LocalTranslationError::Io;
    case LlamaRunError::CommandFailed: return LocalTranslationError::CommandFailed;
    case LlamaRunError::TimedOut: return LocalTranslationError::TimedOut;
  }
  return LocalTranslationError::Io;
}

// The thread is detached, so nothing can join it or wait for its end; the work has to report its
// own outcome. std::thread throws std::system_error when no thread can be created, which becomes
// false here. An exception escaping the work itself would end the process.
bool start_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::string_view translation_error_message(LocalTranslationError error) {
  switch (error) {
    case LocalTranslationError::UnsupportedTargetLanguage: return "翻訳先は日本語または英語を選んでください";
    case LocalTranslationError::MissingSource: return "翻訳できる履歴が見つかりませんでした";
    case LocalTranslationError::EmptySource: return "空の履歴は翻訳できません";
    case LocalTranslationError::SourceTooLong: return "翻訳元のテキストが長すぎます";
    case LocalTranslationError::Busy: return "別の翻訳を実行中です";
    case LocalTranslationError::MissingResult: return "翻訳結果がありません";
    case LocalTranslationError::TimedOut: return "翻訳がタイムアウトしました。元の履歴は変更していません";
    // These four share one text for the user; translation_error_diagnostic is where they can be
    // told apart.
    case LocalTranslationError::Lock:
    case LocalTranslationError::Io:
    case LocalTranslationError::CommandFailed:
    case LocalTranslationError::EmptyOutput: return kRunFailed;
  }
  return kRunFailed;
}

std::string_view translation_error_diagnostic(LocalTranslationError error) {
  switch (error) {
    case LocalTranslationError::UnsupportedTargetLanguage: return "translation target language is unsupported";
    case LocalTranslationError::MissingSource: return "translation source item was not found";
    case LocalTranslationError::EmptySource: return "translation source text is empty";
    case LocalTranslationError::SourceTooLong: return "translation source text is too long";
    case LocalTranslationError::Busy: return "local translation is already running";
    case LocalTranslationError::Lock: return "local translation state lock was poisoned";
    case LocalTranslationError::MissingResult: return "local translation result is unavailable";
    case LocalTranslationError::Io: return "local translation temp file error";
    case LocalTranslationError::CommandFailed: return "local translation command failed";
    case LocalTranslationError::TimedOut: return "local translation command timed out";
    case LocalTranslationError::EmptyOutput: return "local translation produced no output";
  }
  return "";
}

// The comparison is case-sensitive and trims nothing, so "JA" or " ja" is unsupported.
core::Expected<TranslationTargetLanguage, LocalTranslationError> parse_translation_target(std::string_view text) {
  if (text == "ja" || text == "japanese") return TranslationTargetLanguage::japanese;
  if (text == "en" || text == "english") return TranslationTargetLanguage::english;
  return std::unexpected(LocalTranslationError::UnsupportedTargetLanguage);
}

core::Json to_json_value(const LocalAiTranslationJob& job) { return core::encode_record(job); }

// Packs whole lines into a chunk while they fit, so that joining the chunks without a separator
// gives back the exact text. Lines of 1000, 700 and 300 characters, line feeds counted, become two
// chunks: 1000 + 700 = 1700 fits, but 1700 + 300 = 2000 exceeds 1800, so the third line starts a
// new one. A line of 4000 becomes pieces of 1800, 1800 and 400, and the next line does not join
// the last piece. Empty text gives no chunks.
std::vector<std::string> split_translation_chunks(std::string_view text) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t current_chars = 0;
  auto close = [&] {
    if (current.empty()) return;
    chunks.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it is cleared before it collects the next
    // lines.
    current.clear();
    current_chars = 0;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The end lies one past the line feed, which keeps the feed in its line; a last line without
    // one runs to the end of the text.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    const std::size_t chars = core::char_count(line);
    if (chars <= kTranslationChunkChars) {
      if (!current.empty() && current_chars + chars > kTranslationChunkChars) close();
      current += line;
      current_chars += chars;
      continue;
    }
    // Whatever was collected comes before this long line, so it must be pushed first to keep the
    // chunks in source order.
    close();
    std::string_view rest = line;
    while (!rest.empty()) {
      // The limit counts characters while substr counts bytes, so the cut is converted; cutting at
      // byte 1800 could split a multi-byte UTF-8 character.
      const std::size_t cut = core::byte_offset_of_char(rest, kTranslationChunkChars);
      chunks.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
  }
  close();
  return chunks;
}

std::string build_translation_prompt(std::string_view chunk, TranslationTargetLanguage language) {
  std::string prompt = "You are a precise local translation engine inside Marlovent.\nTranslate SOURCE_TEXT to ";
  prompt += language == TranslationTargetLanguage::japanese ? "Japanese" : "English";
  prompt +=
      ".\nPreserve meaning, line breaks, URLs, code, commands, placeholders, and numbers.\n"
      "Return only the translated text. Do not add explanations or labels.\n"
      "SOURCE_TEXT:\n<<<MARLOVENT_SOURCE_TEXT\n";
  prompt += chunk;
  // The leading line feed puts the closing mark on a line of its own even when the chunk ends
  // without one, as a piece cut from a long line does.
  prompt += "\nMARLOVENT_SOURCE_TEXT\n";
  return prompt;
}

// An empty start_thread selects start_detached; a caller can pass its own starter to control where
// and when the work runs.
TranslationManager::TranslationManager(std::filesystem::path prompt_folder, platform::Processes& processes,
                                       core::Clock& clock, ThreadStarter start_thread)
    : prompt_folder_(std::move(prompt_folder)),
      processes_(processes),
      clock_(clock),
      start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(start_detached)) {}

TranslationResult<LocalAiTranslationJob> TranslationManager::start_translation_job(
    std::int64_t item_id, TranslationTargetLanguage language, std::string text,
    const std::filesystem::path& executable, const std::filesystem::path& model_file) {
  if (core::trim_unicode_whitespace(text).empty()) return std::unexpected(LocalTranslationError::EmptySource);
  if (core::char_count(text) > kTranslationMaxSourceChars) {
    return std::unexpected(LocalTranslationError::SourceTooLong);
  }
  auto chunks = split_translation_chunks(text);
  // The id is taken before the Busy check, so a refused start uses one up and ids may skip. They
  // begin at 1, which leaves the default 0 for no real job.
  const std::uint64_t job_id = next_job_id_.fetch_add(1);
  LocalAiTranslationJob job;
  job.job_id = job_id;
  job.item_id = item_id;
  job.target_language = language;
  job.source_text = std::move(text);
  job.chunks_total = chunks.size();
  // Copied before job is moved into current_. The caller therefore gets the job as it was at the
  // start, running with no chunks done, even if the worker has already moved on.
  LocalAiTranslationJob snapshot = job;
  {
    // The check for a running job and the store happen under one lock, so two starts at once
    // cannot both pass. One star on guard gives the held lock, two the optional, three the job.
    // The block ends before the thread starts because the worker and the failure path below both
    // lock current_ again.
    auto guard = current_.lock();
    if (!guard) return std::unexpected(LocalTranslationError::Lock);
    if (**guard && (**guard)->phase == TranslationJobPhase::running) {
      return std::unexpected(LocalTranslationError::Busy);
    }
    **guard = std::move(job);
  }
  // The paths are captured by copy since the caller's references may be gone when the worker runs.
  // this is captured as a bare pointer, so the manager, processes_ and clock_ must outlive the
  // worker.
  const bool started = start_thread_([this, job_id, language, chunks = std::move(chunks), executable, model_file]() mutable {
    run_translation_job(job_id, language, std::move(chunks), std::move(executable), std::move(model_file));
  });
  if (!started) {
    // No worker will ever finish it: fail the job now, so that it neither
    // blocks later starts nor pretends to run.
    record_translation_progress(job_id, {}, std::string(kRunFailed));
    return std::unexpected(LocalTranslationError::Io);
  }
  return snapshot;
}

void TranslationManager::run_translation_job(std::uint64_t job_id, TranslationTargetLanguage language,
                                             std::vector<std::string> chunks, std::filesystem::path executable,
                                             std::filesystem::path model_file) {
  std::string joined;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Job id and chunk index together give each run its own prompt file name within this manager.
    const auto prompt_file =
        prompt_folder_ / ("translation-" + std::to_string(job_id) + "-" + std::to_string(i) + ".prompt.txt");
    auto output = run_llama_cli(processes_, clock_,
                                LlamaRunRequest{executable, model_file, build_translation_prompt(chunks[i], language),
                                                prompt_file, LlamaRunProfile{"2048", chunk_timeout_seconds_}});
    std::optional<LocalTranslationError> failure;
    if (!output) {
      failure = from_run_error(output.error());
    } else if (output->empty()) {
      failure = LocalTranslationError::EmptyOutput;
    }
    // One failed chunk fails the whole job: later chunks are not run and the text joined so far is
    // dropped, though chunks_completed keeps its last count.
    if (failure) {
      record_translation_progress(job_id, {}, std::string(translation_error_message(*failure)));
      return;
    }
    // One line feed goes between outputs, so three chunks bring two of them.
    if (i > 0) joined += '\n';
    joined += *output;
    record_chunk_done(job_id, i + 1);
  }
  record_translation_progress(job_id, std::move(joined), std::nullopt);
}

void TranslationManager::record_chunk_done(std::uint64_t job_id, std::uint64_t completed) {
  auto guard = current_.lock();
  if (!guard || !**guard) return;
  auto& job = ***guard;
  if (job.job_id == job_id && job.phase == TranslationJobPhase::running) job.chunks_completed = completed;
}

// Ends the job: a message means failed, no message means completed, and text is used only in the
// second case. The id check keeps a worker from writing into a job that has since taken its place.
void TranslationManager::record_translation_progress(std::uint64_t job_id, std::string text,
                                                     std::optional<std::string> message) {
  auto guard = current_.lock();
  if (!guard || !**guard) return;
  auto& job = ***guard;
  if (job.job_id != job_id) return;
  if (message) {
    job.phase = TranslationJobPhase::failed;
    job.error_message = std::move(message);
    return;
  }
  job.phase = TranslationJobPhase::completed;
  job.chunks_completed = job.chunks_total;
  job.translated_text = std::move(text);
  job.error_message.reset();
}

// Returns a copy made under the lock, so the caller can read it while the worker goes on updating
// the original.
TranslationResult<LocalAiTranslationJob> TranslationManager::translation_job_status(std::uint64_t job_id) {
  auto guard = current_.lock();
  if (!guard) return std::unexpected(LocalTranslationError::Lock);
  if (!**guard || (**guard)->job_id != job_id) return std::unexpected(LocalTranslationError::MissingResult);
  return ***guard;
}

TranslationResult<std::string> TranslationManager::finished_translation_text(std::uint64_t job_id) {
  auto guard = current_.lock();
  if (!guard) return std::unexpected(LocalTranslationError::Lock);
  const auto& job = **guard;
  // A running or failed job, an unknown id and a result of nothing but whitespace all count as a
  // missing result.
  if (!job || job->job_id != job_id || job->phase != TranslationJobPhase::completed ||
      core::trim_unicode_whitespace(job->translated_text).empty()) {
    return std::unexpected(LocalTranslationError::MissingResult);
  }
  return job->translated_text;
}

TranslationResult<std::unique_ptr<TranslationManager>> new_translation_manager(const std::filesystem::path& data_dir,
                                                                               platform::Processes& processes,
                                                                               core::Clock& clock) {
  auto folder = data_dir / "local-ai-translation-temp";
  // The folder is made before the manager exists, so a manager obtained here has a place for its
  // prompt files.
  if (!core::create_private_directories(folder)) return std::unexpected(LocalTranslationError::Io);
  return std::make_unique<TranslationManager>(std::move(folder), processes, clock);
}

}  // namespace marlovent::ai
