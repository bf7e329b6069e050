#pragma once

// The model manager: the built-in model's two files under models/<id>, their
// download (the worker is model_download.cpp), status, deletion and the
// ready-file paths the local AI features run with.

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

#include "ai/model_catalogue.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "net/https_get.h"
#include "platform/shell_open.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"
#include "core/record_fields.h"

namespace marlovent::ai {

inline constexpr std::string_view LOCAL_AI_MODELS_FOLDER = "models";
inline constexpr std::string_view MODEL_DOWNLOAD_STATE_FILE = "download-state.json";
inline constexpr std::string_view MODEL_MANIFEST_FILE = "manifest.json";
inline constexpr std::string_view MODEL_TEMP_SUFFIX = ".download";
inline constexpr std::size_t MODEL_DOWNLOAD_CHUNK_BYTES = 131072;

inline constexpr std::string_view MODEL_SIZE_MISMATCH_TEXT = "ダウンロードしたモデルファイルのサイズが一致しません";
inline constexpr std::string_view MODEL_DIGEST_MISMATCH_TEXT = "ダウンロードしたモデルファイルの検証に失敗しました";
inline constexpr std::string_view SETTINGS_UNREADABLE_TEXT = "設定を読み込めませんでした";

enum class LocalAiModelDownloadState { NotDownloaded, Downloading, Verifying, Ready, Failed };
constexpr auto describe(const LocalAiModelDownloadState*) {
  return core::words<LocalAiModelDownloadState, 5>("LocalAiModelDownloadState", {{{LocalAiModelDownloadState::NotDownloaded, "not_downloaded"}, {LocalAiModelDownloadState::Downloading, "downloading"}, {LocalAiModelDownloadState::Verifying, "verifying"}, {LocalAiModelDownloadState::Ready, "ready"}, {LocalAiModelDownloadState::Failed, "failed"}}});
}
std::string_view word(LocalAiModelDownloadState state);

struct LocalAiModelFileStatus {
  std::string role;
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t downloaded_bytes = 0;
  bool ready = false;
};

constexpr auto describe(const LocalAiModelFileStatus*) {
  return core::record(
      "LocalAiModelFileStatus",
      core::field("role", &LocalAiModelFileStatus::role),
      core::field("fileName", &LocalAiModelFileStatus::file_name),
      core::field("sizeBytes", &LocalAiModelFileStatus::size_bytes),
      core::field("downloadedBytes", &LocalAiModelFileStatus::downloaded_bytes),
      core::field("ready", &LocalAiModelFileStatus::ready));
}

struct LocalAiModelStatus {
  std::string model_id;
  std::string display_name;
  std::string version;
  std::string variant;
  std::string description;
  std::string repository_url;
  std::optional<std::string> license_url;
  LocalAiModelDownloadState state = LocalAiModelDownloadState::NotDownloaded;
  std::uint64_t estimated_size_bytes = 0;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::uint64_t> bytes_per_second;
  std::string model_dir;
  std::uint64_t usage_bytes = 0;
  std::optional<std::string> error_message;
  std::vector<LocalAiModelFileStatus> files;
};

constexpr auto describe(const LocalAiModelStatus*) {
  return core::record(
      "LocalAiModelStatus",
      core::field("modelId", &LocalAiModelStatus::model_id),
      core::field("displayName", &LocalAiModelStatus::display_name),
      core::field("version", &LocalAiModelStatus::version),
      core::field("variant", &LocalAiModelStatus::variant),
      core::field("description", &LocalAiModelStatus::description),
      core::field("repositoryUrl", &LocalAiModelStatus::repository_url),
      core::field("licenseUrl", &LocalAiModelStatus::license_url),
      core::field("state", &LocalAiModelStatus::state),
      core::field("estimatedSizeBytes", &LocalAiModelStatus::estimated_size_bytes),
      core::field("downloadedBytes", &LocalAiModelStatus::downloaded_bytes),
      core::field("totalBytes", &LocalAiModelStatus::total_bytes),
      core::field("bytesPerSecond", &LocalAiModelStatus::bytes_per_second),
      core::field("modelDir", &LocalAiModelStatus::model_dir),
      core::field("usageBytes", &LocalAiModelStatus::usage_bytes),
      core::field("errorMessage", &LocalAiModelStatus::error_message),
      core::field("files", &LocalAiModelStatus::files));
}

core::Json to_json_value(const LocalAiModelFileStatus& status);
core::Json to_json_value(const LocalAiModelStatus& status);

class LocalAiModelError {
 public:
  // NotConfigured: the build was not given the publishers' digests, so no
  // download could be verified; it is refused before any transfer. Apart
  // from Validation, which names a check that ran and failed.
  enum class Kind { UnsupportedModel, Manifest, Io, Download, Lock, DownloadInProgress, Validation, OpenFolder,
                    NotConfigured };

  LocalAiModelError(Kind kind, std::string cause = {}) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind() const { return kind_; }
  // "unsupported local AI model", "file system error", ...: the case only.
  std::string_view description() const;
  // The carried JSON, file-system or HTTP client error, for diagnostics.
  const std::string& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string cause_;
};

// The user's message of each kind, e.g. "ローカルAIモデルの情報が見つかりませんでした".
std::string local_ai_model_error_message(const LocalAiModelError& error);

template <class T>
using LocalAiModelResult = core::Expected<T, LocalAiModelError>;

struct ActiveModelDownload {
  LocalAiModelDownloadState state = LocalAiModelDownloadState::Downloading;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  core::Mono started{};
  std::shared_ptr<std::atomic<bool>> cancel;
  std::optional<std::string> error_message;
};

// Writes "download-state.json" of `model_dir` (creating the folder) with the
// five keys in order.
LocalAiModelResult<void> write_model_download_state(const std::filesystem::path& model_dir,
                                                    LocalAiModelDownloadState state, std::uint64_t downloaded_bytes,
                                                    std::uint64_t total_bytes,
                                                    const std::optional<std::string>& error_message,
                                                    core::Clock& clock);

// Everything in a folder, counted through sub-folders; what cannot be read
// counts 0.
std::uint64_t model_dir_usage_bytes(const std::filesystem::path& path);

class LocalAiModelManager : public std::enable_shared_from_this<LocalAiModelManager> {
 public:
  LocalAiModelManager(std::filesystem::path models_dir, LocalAiModelManifest catalogue, net::HttpsSettings https,
                      core::Clock& clock);

  const std::filesystem::path& models_dir() const { return models_dir_; }
  std::filesystem::path model_dir() const { return models_dir_ / catalogue_.id; }
  const LocalAiModelManifest& catalogue() const { return catalogue_; }
  const net::HttpsSettings& https() const { return https_; }
  core::Clock& clock() const { return *clock_; }

  LocalAiModelResult<LocalAiModelStatus> get_local_ai_model_status(std::string_view model_id);
  // Starts the worker on a detached thread that holds a reference to this
  // manager, so the manager must be owned by a shared_ptr.
  LocalAiModelResult<LocalAiModelStatus> download_local_ai_model(std::string_view model_id);
  LocalAiModelResult<LocalAiModelStatus> cancel_local_ai_model_download(std::string_view model_id);
  LocalAiModelResult<LocalAiModelStatus> open_local_ai_model_folder(platform::ShellOpen& shell,
                                                                    std::string_view model_id);
  // The model half of the deletion: refuses while a download runs, then
  // empties the model folder and forgets the record.
  LocalAiModelResult<LocalAiModelStatus> delete_model_files(std::string_view model_id);

  // The path of the file of `role` when it exists at its catalogue size; no
  // lock, no digest.
  LocalAiModelResult<std::filesystem::path> ready_model_file_path(std::string_view model_id,
                                                                  std::string_view role) const;

  // The worker's side (model_download.cpp).
  void run_model_download(const std::shared_ptr<std::atomic<bool>>& cancel);
  void record_model_download_progress(LocalAiModelDownloadState state, std::uint64_t downloaded_bytes);

 private:
  LocalAiModelResult<void> check_model_id(std::string_view model_id) const;
  LocalAiModelResult<void> create_model_dir() const;
  LocalAiModelStatus build_model_status(LocalAiModelDownloadState state, std::uint64_t downloaded,
                                        std::uint64_t total, std::optional<std::uint64_t> bytes_per_second,
                                        std::optional<std::string> error_message) const;
  LocalAiModelStatus model_status_from_disk() const;
  std::optional<std::uint64_t> bytes_per_second(const ActiveModelDownload& record) const;
  void cancel_run();
  void fail_run(const std::string& text);

  std::filesystem::path models_dir_;
  LocalAiModelManifest catalogue_;
  net::HttpsSettings https_;
  core::Clock* clock_;
  core::PoisonableMutex<std::optional<ActiveModelDownload>> download_;
};

// Parses the catalogue text (Manifest), validates it (UnsupportedModel),
// creates data_dir/models (Io). The program passes the built-in text and
// default settings; tests pass a catalogue pointed at their server.
LocalAiModelResult<std::shared_ptr<LocalAiModelManager>> new_local_ai_model_manager(
    const std::filesystem::path& data_dir, core::Clock& clock,
    std::string_view manifest_json = BUILTIN_MODEL_MANIFEST_JSON(), net::HttpsSettings https = {});

// The body of the command `delete_local_ai_model`: reads the settings
// (SETTINGS_UNREADABLE_TEXT and nothing else when it cannot), lets
// `stop_analysis` empty the analysis queue and mark the model unloaded
// (whatever happens next), then deletes the model's files; a model error
// answers its message.
core::Expected<LocalAiModelStatus, std::string> delete_local_ai_model(
    LocalAiModelManager& models, storage::SettingsRepository& settings, std::string_view model_id,
    const std::function<void(const settings::AppSettings&)>& stop_analysis);

}  // namespace marlovent::ai
