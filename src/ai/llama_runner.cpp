#include "ai/llama_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ai/indexing_prompt.h"
#include "core/clock.h"
#include "core/private_files.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace marlovent::ai {

namespace {

constexpr std::int64_t kPollMs = 100;

// What the runtime prints after an answer that ended on its own.
constexpr std::string_view kEndOfText = " [end of text]";

// The chat front end of the runtime prints a console transcript (logo, its
// command list, an echo of the prompt, "Exiting...") around the answer. None
// of it is the model's answer, and the prompt echo holds the user's text.
bool is_console_transcript(std::string_view text) {
  return text.find("\navailable commands:\n") != std::string_view::npos && text.ends_with("\nExiting...");
}

// The runtime reports a prompt beyond its context on standard output and
// still exits 0.
bool is_runtime_error_line(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.starts_with("Error: request (") &&
         text.find("exceeds the available context size") != std::string_view::npos;
}

// Written with O_NOFOLLOW and 0600 so that nothing planted at the name can
// redirect the prompt or read it.
bool write_prompt_file(const std::filesystem::path& path, std::string_view prompt) {
  core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  if (::fchmod(fd.get(), 0600) != 0) return false;
  std::size_t written = 0;
  while (written < prompt.size()) {
    const ssize_t n = ::write(fd.get(), prompt.data() + written, prompt.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Removes the prompt file whatever happens to the run.
struct PromptFileRemoval {
  const std::filesystem::path& path;
  ~PromptFileRemoval() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

std::vector<std::string> llama_cli_arguments(const std::filesystem::path& model_file,
                                             const std::filesystem::path& prompt_file, std::string_view token_limit) {
  // The model family's chat template thinks by default, which would spend
  // the token budget on thoughts; the runtime reads that template only with
  // --jinja.
  return {"-m", model_file.string(), "-f", prompt_file.string(), "--no-display-prompt", "-st", "--temp", "0.1",
          "-c", "4096", "-n", std::string(token_limit), "--jinja", "--reasoning", "off"};
}

core::Expected<std::filesystem::path, LlamaRunError> private_prompt_folder(const std::filesystem::path& temp_root) {
  const auto folder = temp_root / ("marlovent-local-ai-" + std::to_string(::getuid()));
  if (!core::create_private_directories(folder)) return std::unexpected(LlamaRunError::Io);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    return std::unexpected(LlamaRunError::Io);
  }
  return folder;
}

std::string timed_prompt_file_name(std::string_view feature, std::uint32_t pid, std::int64_t unix_ms) {
  return "marlovent-" + std::string(feature) + "-" + std::to_string(pid) + "-" +
         std::to_string(unix_ms < 0 ? 0 : unix_ms) + ".prompt.txt";
}

std::string clean_llama_output(std::string_view bytes) {
  const std::string stripped = strip_turn_markers(core::to_valid_utf8_lossy(bytes));
  std::string_view text = core::trim_unicode_whitespace(stripped);
  // An empty answer leaves the marker alone, without its space once trimmed.
  if (text.ends_with(kEndOfText)) {
    text = core::trim_unicode_whitespace(text.substr(0, text.size() - kEndOfText.size()));
  } else if (text == kEndOfText.substr(1)) {
    text = {};
  }
  return std::string(text);
}

bool llama_output_complete(std::string_view bytes) {
  const std::string stripped = strip_turn_markers(core::to_valid_utf8_lossy(bytes));
  const std::string_view text = core::trim_unicode_whitespace(stripped);
  return text.ends_with(kEndOfText) || text == kEndOfText.substr(1);
}

core::Expected<std::string, LlamaRunError> llama_answer(std::string_view bytes) {
  // The runtime exits 0 also when it stopped at its token limit or at a
  // full context (it says so only on standard error), and it may lose the
  // tail of its output at exit: only its closing marker says the answer
  // is whole.
  if (!llama_output_complete(bytes)) return std::unexpected(LlamaRunError::CommandFailed);
  std::string text = clean_llama_output(bytes);
  if (text.empty() || is_runtime_error_line(text) || is_console_transcript(text)) {
    return std::unexpected(LlamaRunError::CommandFailed);
  }
  return text;
}

namespace {

// One run's output as it came, and whether it ended with the closing marker.
struct LlamaRun {
  std::string output;
  bool complete = false;
};

core::Expected<LlamaRun, LlamaRunError> run_llama_once(platform::Processes& processes, core::Clock& clock,
                                                      const LlamaRunRequest& request);

}  // namespace

core::Expected<std::string, LlamaRunError> run_llama_cli(platform::Processes& processes, core::Clock& clock,
                                                        const LlamaRunRequest& request) {
  if (!write_prompt_file(request.prompt_file, request.prompt)) {
    // A file created part-way is ours and holds the prompt: it goes too.
    std::error_code ignored;
    std::filesystem::remove(request.prompt_file, ignored);
    return std::unexpected(LlamaRunError::Io);
  }
  PromptFileRemoval removal{request.prompt_file};
  // An answer cut short is asked for once more: the runtime loses the tail
  // of its output now and then, and a second run usually ends whole.
  auto run = run_llama_once(processes, clock, request);
  if (!run || run->complete) return run ? llama_answer(run->output) : std::unexpected(run.error());
  run = run_llama_once(processes, clock, request);
  if (!run) return std::unexpected(run.error());
  return llama_answer(run->output);
}

namespace {

core::Expected<LlamaRun, LlamaRunError> run_llama_once(platform::Processes& processes, core::Clock& clock,
                                                      const LlamaRunRequest& request) {
  auto child = processes.spawn(request.executable,
                               llama_cli_arguments(request.model_file, request.prompt_file, request.profile.token_limit));
  if (!child) return std::unexpected(LlamaRunError::Io);

  std::string output;
  const core::Mono started = clock.mono();
  for (;;) {
    auto ended = (*child)->try_wait();
    if (!ended) {
      (*child)->kill_and_reap();
      return std::unexpected(LlamaRunError::Io);
    }
    auto chunk = (*child)->take_stdout();
    if (!chunk) {
      (*child)->kill_and_reap();
      return std::unexpected(LlamaRunError::Io);
    }
    output += *chunk;
    if (output.size() > LLAMA_OUTPUT_LIMIT_BYTES) {
      (*child)->kill_and_reap();
      return std::unexpected(LlamaRunError::CommandFailed);
    }
    if (ended->has_value()) {
      if (**ended != 0) return std::unexpected(LlamaRunError::CommandFailed);
      const bool complete = llama_output_complete(output);
      return LlamaRun{std::move(output), complete};
    }
    const std::int64_t elapsed_seconds = (clock.mono().ns - started.ns) / 1'000'000'000;
    if (elapsed_seconds > request.profile.timeout_seconds - 1) {
      (*child)->kill_and_reap();
      return std::unexpected(LlamaRunError::TimedOut);
    }
    clock.sleep_ms(kPollMs);
  }
}

}  // namespace

core::Expected<std::string, LlamaRunError> run_timed_llama_cli(platform::Processes& processes, core::Clock& clock,
                                                              const std::filesystem::path& temp_root,
                                                              std::string_view feature,
                                                              const std::filesystem::path& executable,
                                                              const std::filesystem::path& model_file,
                                                              std::string prompt, LlamaRunProfile profile) {
  auto folder = private_prompt_folder(temp_root);
  if (!folder) return std::unexpected(folder.error());
  const auto name = timed_prompt_file_name(feature, processes.self_pid(), clock.unix_ms());
  return run_llama_cli(processes, clock,
                       LlamaRunRequest{executable, model_file, std::move(prompt), *folder / name, profile});
}

}  // namespace marlovent::ai
