#pragma once

// The runtime manager: the install folder of the pinned inference runtime
// under local-ai-runtimes, its one download and installation at a time
// (runtime_install.cpp), its status, and the executable path the local AI
// features run.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/runtime_descriptor.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "net/https_get.h"
#include "core/record_fields.h"

namespace marlovent::ai {

inline constexpr std::string_view LLAMA_RUNTIME_MANIFEST_FILE = "runtime-manifest.json";
inline constexpr std::string_view LLAMA_RUNTIME_STATE_FILE = "download-state.json";

enum class LocalAiLlamaRuntimeState { Unsupported, NotDownloaded, Downloading, Verifying, Ready, Failed };
constexpr auto describe(const LocalAiLlamaRuntimeState*) {
  return core::words<LocalAiLlamaRuntimeState, 6>("LocalAiLlamaRuntimeState", {{{LocalAiLlamaRuntimeState::Unsupported, "unsupported"}, {LocalAiLlamaRuntimeState::NotDownloaded, "not_downloaded"}, {LocalAiLlamaRuntimeState::Downloading, "downloading"}, {LocalAiLlamaRuntimeState::Verifying, "verifying"}, {LocalAiLlamaRuntimeState::Ready, "ready"}, {LocalAiLlamaRuntimeState::Failed, "failed"}}});
}
std::string_view word(LocalAiLlamaRuntimeState state);

struct LocalAiLlamaRuntimeStatus {
  std::string runtime_id;
  std::string display_name;
  std::string version;
  LocalAiLlamaRuntimeState state = LocalAiLlamaRuntimeState::NotDownloaded;
  std::string archive_url;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::uint64_t> bytes_per_second;
  std::string runtime_dir;
  std::optional<std::string> executable_path;
  std::optional<std::string> error_message;
};

constexpr auto describe(const LocalAiLlamaRuntimeStatus*) {
  return core::record(
      "LocalAiLlamaRuntimeStatus",
      core::field("runtimeId", &LocalAiLlamaRuntimeStatus::runtime_id),
      core::field("displayName", &LocalAiLlamaRuntimeStatus::display_name),
      core::field("version", &LocalAiLlamaRuntimeStatus::version),
      core::field("state", &LocalAiLlamaRuntimeStatus::state),
      core::field("archiveUrl", &LocalAiLlamaRuntimeStatus::archive_url),
      core::field("downloadedBytes", &LocalAiLlamaRuntimeStatus::downloaded_bytes),
      core::field("totalBytes", &LocalAiLlamaRuntimeStatus::total_bytes),
      core::field("bytesPerSecond", &LocalAiLlamaRuntimeStatus::bytes_per_second),
      core::field("runtimeDir", &LocalAiLlamaRuntimeStatus::runtime_dir),
      core::field("executablePath", &LocalAiLlamaRuntimeStatus::executable_path),
      core::field("errorMessage", &LocalAiLlamaRuntimeStatus::error_message));
}

core::Json to_json_value(const LocalAiLlamaRuntimeStatus& status);

class LocalAiLlamaRuntimeError {
 public:
  // NotConfigured: the build was not given the archive's published digest
  // and size, so no download could be verified; refused before any
  // transfer, apart from Validation, a check that ran and failed.
  enum class Kind { Unsupported, Io, Download, Zip, Lock, DownloadInProgress, Validation, NotConfigured };

  LocalAiLlamaRuntimeError(Kind kind, std::string cause = {}) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind() const { return kind_; }
  // The case only, e.g. "file system error".
  std::string_view description() const;
  // The carried file-system, HTTP or archive error, never shown to users.
  const std::string& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string cause_;
};

// The command message of each kind, e.g. "ローカル翻訳ランタイムを準備中です".
std::string llama_runtime_error_message(const LocalAiLlamaRuntimeError& error);
// The text a failed installation records (differs for Zip).
std::string llama_runtime_failure_text(const LocalAiLlamaRuntimeError& error);

template <class T>
using LocalAiLlamaRuntimeResult = core::Expected<T, LocalAiLlamaRuntimeError>;

struct ActiveLlamaRuntimeJob {
  std::optional<std::string> error_message;
  core::Mono started{};
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  LocalAiLlamaRuntimeState state = LocalAiLlamaRuntimeState::Downloading;
};

// Both the executable and the manifest are files (a link counts as what it
// points to); the manifest's content is not read.
bool llama_runtime_installed(const std::filesystem::path& install_dir, std::string_view executable_name);
// Everything under the folder; links count 0 and are not followed.
std::uint64_t llama_runtime_dir_usage_bytes(const std::filesystem::path& folder);

class LocalAiRuntimeManager : public std::enable_shared_from_this<LocalAiRuntimeManager> {
 public:
  LocalAiRuntimeManager(std::filesystem::path runtimes_dir, LlamaRuntimeDescriptor runtime, net::HttpsSettings https,
                        core::Clock& clock);

  const LlamaRuntimeDescriptor& runtime() const { return runtime_; }
  std::filesystem::path install_dir() const { return runtimes_dir_ / runtime_.install_dir_name; }
  std::filesystem::path temp_archive_path() const { return install_dir() / (runtime_.archive_name + ".download"); }

  LocalAiLlamaRuntimeResult<LocalAiLlamaRuntimeStatus> get_local_ai_llama_runtime_status();
  // Starts the installation on a detached thread holding a reference to this
  // manager, so the manager must be owned by a shared_ptr.
  LocalAiLlamaRuntimeResult<LocalAiLlamaRuntimeStatus> prepare_local_ai_llama_runtime();
  // The executable when the runtime is installed; Validation otherwise. No
  // lock: a running installation counts as not installed.
  LocalAiLlamaRuntimeResult<std::filesystem::path> installed_llama_cli_path() const;

  // Writes "download-state.json" of the install folder.
  LocalAiLlamaRuntimeResult<void> write_llama_runtime_download_state(
      LocalAiLlamaRuntimeState state, std::uint64_t downloaded_bytes,
      const std::optional<std::string>& error_message) const;

  // The worker's side (runtime_install.cpp).
  void run_llama_runtime_download();
  void record_llama_runtime_progress(LocalAiLlamaRuntimeState state, std::uint64_t downloaded_bytes);

 private:
  LocalAiLlamaRuntimeStatus build_llama_runtime_status(LocalAiLlamaRuntimeState state, std::uint64_t downloaded,
                                                       std::uint64_t total, std::optional<std::uint64_t> per_second,
                                                       std::optional<std::string> error_message) const;
  LocalAiLlamaRuntimeResult<void> install_runtime();
  void fail_install(const LocalAiLlamaRuntimeError& error);

  std::filesystem::path runtimes_dir_;
  LlamaRuntimeDescriptor runtime_;
  net::HttpsSettings https_;
  core::Clock* clock_;
  core::PoisonableMutex<std::optional<ActiveLlamaRuntimeJob>> job_;
};

// Creates data_dir/local-ai-runtimes (Io). The program passes the default
// descriptor and settings; tests pass their own.
LocalAiLlamaRuntimeResult<std::shared_ptr<LocalAiRuntimeManager>> new_local_ai_runtime_manager(
    const std::filesystem::path& data_dir, core::Clock& clock, LlamaRuntimeDescriptor runtime = default_llama_runtime(),
    net::HttpsSettings https = {});

}  // namespace marlovent::ai
