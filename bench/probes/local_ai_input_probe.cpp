// The local AI's outside inputs, each run once through the program's own
// code, for bench/input_memory_probe.py to measure under prlimit:
//
//   marlovent-local-ai-probe runtime-output DATA_DIR RUNTIME
//       runs RUNTIME as the model's runtime (the indexing profile), through
//       the same POSIX spawn and prompt folder the features use
//   marlovent-local-ai-probe model-download DATA_DIR URL CA_FILE SIZE
//   marlovent-local-ai-probe runtime-download DATA_DIR URL CA_FILE SIZE
//       downloads the model (or the runtime's archive) from URL, which
//       the catalogue (or the descriptor) declares SIZE bytes long, trusting
//       CA_FILE for the loopback server, and waits until it settles
//
// One line on standard output says what came of it; the exit status is 0
// when the input was taken, 1 when it was refused, 2 on a usage or set-up
// error (which the probe counts as a failure).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "ai/llama_runner.h"
#include "ai/model_catalogue.h"
#include "ai/model_manager.h"
#include "ai/runtime_descriptor.h"
#include "ai/runtime_manager.h"
#include "core/clock.h"
#include "platform/posix/posix_processes.h"

namespace {

using namespace marlovent;

constexpr int kTaken = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
// Far beyond what a refusal past the declared size takes on loopback.
constexpr auto kSettleLimit = std::chrono::minutes(5);
// Any digest but the all-zero one of an unconfigured build, which is refused
// before the download starts: the body is refused before it is checked.
constexpr std::string_view kUnusedDigest = "abababababababababababababababababababababababababababababababab";

int set_up_failed(std::string_view step, std::string_view why = {}) {
  std::fprintf(stderr, "marlovent-local-ai-probe: %.*s failed%s%.*s\n", static_cast<int>(step.size()), step.data(),
               why.empty() ? "" : ": ", static_cast<int>(why.size()), why.data());
  return kUsage;
}

// Bytes of the files left under `folder` (what a refused body left behind).
std::uintmax_t bytes_under(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code size_error;
    if (it->is_regular_file(size_error)) total += it->file_size(size_error);
  }
  return total;
}

int report(bool refused, std::string_view what, std::uint64_t downloaded, const std::filesystem::path& data_dir) {
  std::printf("%s: %.*s; %llu bytes counted, %llu bytes left in the data folder\n", refused ? "refused" : "taken",
              static_cast<int>(what.size()), what.data(), static_cast<unsigned long long>(downloaded),
              static_cast<unsigned long long>(bytes_under(data_dir)));
  return refused ? kRefused : kTaken;
}

std::string_view run_error_word(ai::LlamaRunError error) {
  switch (error) {
    case ai::LlamaRunError::Io: return "io";
    case ai::LlamaRunError::CommandFailed: return "command failed";
    case ai::LlamaRunError::TimedOut: return "timed out";
  }
  return "unknown";
}

int runtime_output(const std::filesystem::path& data_dir, const std::filesystem::path& runtime) {
  platform::posix::PosixProcesses processes;
  core::RealClock clock;
  std::error_code error;
  std::filesystem::create_directories(data_dir / "tmp", error);
  if (error) return set_up_failed("the temporary folder", error.message());
  auto answer = ai::run_timed_llama_cli(processes, clock, data_dir / "tmp", "probe", runtime, data_dir / "model.gguf",
                                        "a prompt", ai::kIndexingProfile);
  if (!answer) return report(true, run_error_word(answer.error()), 0, data_dir);
  return report(false, "answered", answer->size(), data_dir);
}

net::HttpsSettings loopback_https(const char* ca_file) {
  net::HttpsSettings https;
  https.ca_file = ca_file;
  https.bypass_proxy = true;
  return https;
}

// Reads the manager's status until its download settles, then reports it.
template <class Read, class State>
int report_settled(const Read& read, State downloading, State verifying, State failed,
                   const std::filesystem::path& data_dir) {
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  for (;;) {
    auto status = read();
    if (!status) return set_up_failed("reading the status");
    if (status->state != downloading && status->state != verifying) {
      return report(status->state == failed, status->error_message.value_or(std::string(ai::word(status->state))),
                    status->downloaded_bytes, data_dir);
    }
    if (std::chrono::steady_clock::now() > deadline) return set_up_failed("settling");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int model_download(const std::filesystem::path& data_dir, const char* url, const char* ca_file, std::uint64_t size) {
  auto catalogue = ai::parse_builtin_model_manifest();
  if (!catalogue) return set_up_failed("the catalogue", catalogue.error());
  for (auto& file : catalogue->files) {
    file.download_url = url;
    file.sha256 = kUnusedDigest;
    file.size_bytes = size;
  }
  core::RealClock clock;
  auto models =
      ai::new_local_ai_model_manager(data_dir, clock, ai::to_json_value(*catalogue).dump(2), loopback_https(ca_file));
  if (!models) return set_up_failed("the model manager", models.error().description());
  const std::string id = catalogue->id;
  if (auto started = (*models)->download_local_ai_model(id); !started) {
    return set_up_failed("the download", started.error().description());
  }
  using State = ai::LocalAiModelDownloadState;
  return report_settled([&] { return (*models)->get_local_ai_model_status(id); }, State::Downloading,
                        State::Verifying, State::Failed, data_dir);
}

int runtime_download(const std::filesystem::path& data_dir, const char* url, const char* ca_file, std::uint64_t size) {
  ai::LlamaRuntimeDescriptor runtime = ai::linux_llama_runtime();
  runtime.archive_url = url;
  runtime.archive_size = size;
  runtime.archive_sha256 = kUnusedDigest;
  core::RealClock clock;
  auto runtimes = ai::new_local_ai_runtime_manager(data_dir, clock, runtime, loopback_https(ca_file));
  if (!runtimes) return set_up_failed("the runtime manager", runtimes.error().description());
  if (auto started = (*runtimes)->prepare_local_ai_llama_runtime(); !started) {
    return set_up_failed("the download", started.error().description());
  }
  using State = ai::LocalAiLlamaRuntimeState;
  return report_settled([&] { return (*runtimes)->get_local_ai_llama_runtime_status(); }, State::Downloading,
                        State::Verifying, State::Failed, data_dir);
}

int usage() {
  std::fputs("usage: marlovent-local-ai-probe runtime-output DATA_DIR RUNTIME\n"
             "       marlovent-local-ai-probe model-download|runtime-download DATA_DIR URL CA_FILE SIZE\n",
             stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "runtime-output") return runtime_output(argv[2], argv[3]);
  if (args.size() != 5) return usage();
  char* end = nullptr;
  const std::uint64_t size = std::strtoull(argv[5], &end, 10);
  if (end == argv[5] || *end != '\0' || size == 0) return usage();
  if (args[0] == "model-download") return model_download(argv[2], argv[3], argv[4], size);
  if (args[0] == "runtime-download") return runtime_download(argv[2], argv[3], argv[4], size);
  return usage();
}
