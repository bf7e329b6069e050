#pragma once

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace marlovent::core {
class Clock;
}

namespace marlovent::ai {

enum class LlamaRunError { Io, CommandFailed, TimedOut };

// What differs between the features that run the model.
struct LlamaRunProfile {
  std::string_view token_limit;  // after "-n"
  std::int64_t timeout_seconds = 90;
};

inline constexpr LlamaRunProfile kIndexingProfile{"768", 90};
inline constexpr LlamaRunProfile kSnippetProfile{"1024", 120};
inline constexpr LlamaRunProfile kTranslationProfile{"2048", 180};

struct LlamaRunRequest {
  std::filesystem::path executable;
  std::filesystem::path model_file;
  std::string prompt;
  // Where the prompt is written for the run; removed afterwards on every path.
  std::filesystem::path prompt_file;
  LlamaRunProfile profile;
};

// The argument vector after the program name, one element per argument.
std::vector<std::string> llama_cli_arguments(const std::filesystem::path& model_file,
                                             const std::filesystem::path& prompt_file, std::string_view token_limit);

// The per-user folder (0700) that holds the prompt files of indexing and
// snippet drafting, inside the system's temporary folder. A link or a folder
// of another user at that place is refused.
core::Expected<std::filesystem::path, LlamaRunError> private_prompt_folder(const std::filesystem::path& temp_root);

// "marlovent-" + feature + "-" + process id + "-" + Unix milliseconds
// (0 before 1970) + ".prompt.txt".
std::string timed_prompt_file_name(std::string_view feature, std::uint32_t pid, std::int64_t unix_ms);

// The most a run may print. A few thousand tokens of answer stay far below
// it; a child that goes on writing is killed instead of filling memory.
inline constexpr std::size_t LLAMA_OUTPUT_LIMIT_BYTES = std::size_t{1} << 20;

// Decodes the model's output: invalid UTF-8 becomes U+FFFD, the turn
// markers go wherever they stand, white space goes from both ends, and so
// does the runtime's closing " [end of text]".
std::string clean_llama_output(std::string_view bytes);

// Whether a run's output ends with the runtime's closing " [end of text]",
// which it prints only after an answer that ended on its own.
bool llama_output_complete(std::string_view bytes);

// The answer of a run that exited 0: its cleaned output, or CommandFailed
// when the closing marker is missing (the answer was cut short), when
// nothing is left, when the runtime printed only its context-size error,
// or when a chat console transcript came instead of an answer.
core::Expected<std::string, LlamaRunError> llama_answer(std::string_view bytes);

// Runs the model as a child process and answers llama_answer of its output;
// a run that exited 0 without the closing marker is run once more.
// Standard output is drained while the child runs; past
// LLAMA_OUTPUT_LIMIT_BYTES the child is killed (CommandFailed). The child
// and whatever it started are killed and reaped on every path that leaves
// them running.
core::Expected<std::string, LlamaRunError> run_llama_cli(platform::Processes& processes, core::Clock& clock,
                                                        const LlamaRunRequest& request);

// The indexing and drafting entry points: the prompt file goes into the
// private prompt folder under the system's temporary folder.
core::Expected<std::string, LlamaRunError> run_timed_llama_cli(platform::Processes& processes, core::Clock& clock,
                                                              const std::filesystem::path& temp_root,
                                                              std::string_view feature,
                                                              const std::filesystem::path& executable,
                                                              const std::filesystem::path& model_file,
                                                              std::string prompt, LlamaRunProfile profile);

}  // namespace marlovent::ai
