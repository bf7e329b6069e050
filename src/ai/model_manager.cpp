/*
 * Serves the status, download, cancel, folder-opening and deletion commands for the one model in
 * the catalogue. Commands check the model id first, then work from two sources: the in-memory
 * download record behind download_, and the files on disk. While a record exists it decides the
 * reported status; without one the status is worked out from file lengths and the saved state
 * file. A download installs its record before its detached worker starts, and the worker shares a
 * cancel flag with that record. The lock is released before a disk-based status is built and
 * before files are deleted.
 */
#include "ai/model_manager.h"

#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "ai/download_state_file.h"
#include "ai/file_helpers.h"
#include "core/private_files.h"
#include "core/time.h"
#include "settings/load_settings.h"

namespace marlovent::ai {
namespace {

using Kind = LocalAiModelError::Kind;

LocalAiModelError io_error(const std::error_code& error) { return LocalAiModelError(Kind::Io, error.message()); }

// Verifying counts as running too, since the worker still needs its files then. A record left in
// another state, such as Failed, blocks neither a new download nor a deletion.
bool is_active(const ActiveModelDownload& record) {
  return record.state == LocalAiModelDownloadState::Downloading ||
         record.state == LocalAiModelDownloadState::Verifying;
}

}  // namespace

std::string_view word(LocalAiModelDownloadState state) { return core::word_of(state); }

core::Json to_json_value(const LocalAiModelFileStatus& status) { return core::encode_record(status); }

core::Json to_json_value(const LocalAiModelStatus& status) { return core::encode_record(status); }

std::string_view LocalAiModelError::description() const {
  switch (kind_) {
    case Kind::UnsupportedModel:
      return "unsupported local AI model";
    case Kind::Manifest:
      return "local AI model manifest is invalid";
    case Kind::Io:
      return "file system error";
    case Kind::Download:
      return "download error";
    case Kind::Lock:
      return "local AI model state lock was poisoned";
    case Kind::DownloadInProgress:
      return "local AI model download is already running";
    case Kind::Validation:
      return "local AI model file failed validation";
    case Kind::OpenFolder:
      return "local AI model folder could not be opened";
    case Kind::NotConfigured:
      return "this build has no verified download source for the local AI model: the publisher's SHA-256 digests "
             "are not configured";
  }
  // Reached only if kind_ holds a value outside the enumerators; having no default label lets the
  // compiler warn when a new kind is left out of the switch.
  return "file system error";
}

// Manifest, Io and Download share one text, so the user cannot tell them apart from it; the
// difference survives only in kind() and cause().
std::string local_ai_model_error_message(const LocalAiModelError& error) {
  switch (error.kind()) {
    case Kind::UnsupportedModel:
      return "ローカルAIモデルの情報が見つかりませんでした";
    case Kind::Manifest:
    case Kind::Io:
    case Kind::Download:
      return "ローカルAIモデルを処理できませんでした";
    case Kind::Lock:
      return "ローカルAIモデルの状態を更新できませんでした";
    case Kind::DownloadInProgress:
      return "モデルのダウンロード中です。キャンセルしてから操作してください";
    case Kind::Validation:
      return "モデルファイルの検証に失敗しました";
    case Kind::OpenFolder:
      return "モデルの保存先フォルダを開けませんでした";
    case Kind::NotConfigured:
      return "このビルドには検証済みのダウンロード元がないため、モデルをダウンロードできません"
             "（公開元のSHA-256ダイジェストが設定されていません）";
  }
  return "ローカルAIモデルを処理できませんでした";
}

LocalAiModelResult<void> write_model_download_state(const std::filesystem::path& model_dir,
                                                    LocalAiModelDownloadState state, std::uint64_t downloaded_bytes,
                                                    std::uint64_t total_bytes,
                                                    const std::optional<std::string>& error_message,
                                                    core::Clock& clock) {
  auto written = write_download_state_file(
      model_dir / MODEL_DOWNLOAD_STATE_FILE,
      DownloadStateRecord{std::string(word(state)), downloaded_bytes, total_bytes, error_message}, clock);
  if (!written) {
    // A write failure that is not an I/O error is reported as Manifest, with the cause text
    // carried along in both cases.
    const auto kind = written.error().kind == DownloadStateWriteError::Kind::Io ? Kind::Io : Kind::Manifest;
    return std::unexpected(LocalAiModelError(kind, written.error().cause));
  }
  return {};
}

std::uint64_t model_dir_usage_bytes(const std::filesystem::path& path) { return folder_usage_bytes(path); }

// The clock is kept as a pointer and not owned. It must outlive the manager, whose life a detached
// worker can extend beyond its last outside owner.
LocalAiModelManager::LocalAiModelManager(std::filesystem::path models_dir, LocalAiModelManifest catalogue,
                                         net::HttpsSettings https, core::Clock& clock)
    : models_dir_(std::move(models_dir)), catalogue_(std::move(catalogue)), https_(std::move(https)), clock_(&clock) {}

LocalAiModelResult<void> LocalAiModelManager::check_model_id(std::string_view model_id) const {
  // The id must match exactly. Paths are then built from the catalogue's own id through
  // model_dir(), so the caller's text never becomes part of a path.
  if (model_id != catalogue_.id) return std::unexpected(LocalAiModelError(Kind::UnsupportedModel));
  return {};
}

LocalAiModelResult<void> LocalAiModelManager::create_model_dir() const {
  if (auto made = core::create_private_directories(model_dir()); !made) {
    return std::unexpected(io_error(made.error()));
  }
  return {};
}

LocalAiModelStatus LocalAiModelManager::build_model_status(LocalAiModelDownloadState state, std::uint64_t downloaded,
                                                           std::uint64_t total,
                                                           std::optional<std::uint64_t> bytes_per_second,
                                                           std::optional<std::string> error_message) const {
  const std::filesystem::path dir = model_dir();
  LocalAiModelStatus s;
  s.model_id = catalogue_.id;
  s.display_name = catalogue_.display_name;
  s.version = catalogue_.version;
  s.variant = catalogue_.variant;
  s.description = catalogue_.description;
  s.repository_url = catalogue_.repository_url;
  s.license_url = catalogue_.license_url;
  s.state = state;
  // This total comes from the catalogue, while total_bytes comes from the caller, which may have
  // taken it from a record or a saved state file; the two need not agree.
  s.estimated_size_bytes = catalogue_total_bytes(catalogue_);
  s.downloaded_bytes = downloaded;
  s.total_bytes = total;
  s.bytes_per_second = bytes_per_second;
  s.model_dir = path_text(dir);
  // Counts the whole folder, including the state file and partial downloads, so it can exceed the
  // sum of the model files.
  s.usage_bytes = model_dir_usage_bytes(dir);
  s.error_message = std::move(error_message);
  for (const auto& file : catalogue_.files) {
    // A missing or unreadable file counts as 0 bytes. The length is not capped: for a catalogue
    // size of 100, a file of 60 reports 60 and one of 120 reports 120, and neither is ready.
    const std::uint64_t length = file_length(dir / file.file_name).value_or(0);
    s.files.push_back({file.role, file.file_name, file.size_bytes, length, length == file.size_bytes});
  }
  return s;
}

// Judges readiness by length alone and computes no digest, which keeps a status request cheap even
// for very large files.
LocalAiModelStatus LocalAiModelManager::model_status_from_disk() const {
  const std::filesystem::path dir = model_dir();
  const std::uint64_t total = catalogue_total_bytes(catalogue_);
  bool all_ready = true;
  std::uint64_t present = 0;
  for (const auto& file : catalogue_.files) {
    const auto length = file_length(dir / file.file_name);
    if (!length || *length != file.size_bytes) all_ready = false;
    // Each file is capped at its catalogue size so that an oversized one cannot hide what is
    // missing elsewhere. With sizes 100 and 50 and files of 120 and 20 on disk, present is 100 +
    // 20 = 120 of 150.
    if (length) present = saturating_add(present, std::min(*length, file.size_bytes));
  }
  // Tested before the state file is read, so a leftover "failed" state cannot hide files that are
  // complete.
  if (all_ready) return build_model_status(LocalAiModelDownloadState::Ready, total, total, std::nullopt, std::nullopt);
  // Only "failed" is taken from the state file, and the literal must match the word for Failed in
  // the header. A "downloading" left by a process that ended falls through to NotDownloaded, since
  // no worker is behind it.
  if (auto state = read_download_state_file(dir / MODEL_DOWNLOAD_STATE_FILE); state && state->state == "failed") {
    return build_model_status(LocalAiModelDownloadState::Failed, state->downloaded_bytes, state->total_bytes,
                              std::nullopt, state->error_message);
  }
  return build_model_status(LocalAiModelDownloadState::NotDownloaded, present, total, std::nullopt, std::nullopt);
}

std::optional<std::uint64_t> LocalAiModelManager::bytes_per_second(const ActiveModelDownload& record) const {
  // Uses all bytes so far and the time since the start, so the figure is an average over the run
  // and not the current speed.
  return per_second(record.downloaded_bytes, clock_->mono().ns - record.started.ns);
}

LocalAiModelResult<LocalAiModelStatus> LocalAiModelManager::get_local_ai_model_status(std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  // Even a plain status request creates the model folder, so a failure to create it is reported
  // here as Io.
  if (auto made = create_model_dir(); !made) return std::unexpected(made.error());
  {
    auto guard = download_.lock();
    if (!guard) return std::unexpected(LocalAiModelError(Kind::Lock));
    // Any record takes precedence over the disk, including a finished one that was not reset. The
    // status is built under the lock so that its state, byte counts and error text belong
    // together.
    if (const auto& record = **guard) {
      return build_model_status(record->state, record->downloaded_bytes, record->total_bytes,
                                bytes_per_second(*record), record->error_message);
    }
  }
  return model_status_from_disk();
}

LocalAiModelResult<LocalAiModelStatus> LocalAiModelManager::download_local_ai_model(std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  // Besides finding a model that is already Ready, this call creates the folder that the state
  // file is written into further down.
  auto status = get_local_ai_model_status(model_id);
  if (!status) return status;
  if (status->state == LocalAiModelDownloadState::Ready) return get_local_ai_model_status(model_id);
  // Without the publisher's digest no download could ever pass its check:
  // refuse before gigabytes are fetched for nothing.
  for (const auto& file : catalogue_.files) {
    if (is_placeholder_digest(file.sha256)) return std::unexpected(LocalAiModelError(Kind::NotConfigured));
  }

  const std::uint64_t total = catalogue_total_bytes(catalogue_);
  // Shared by the record and the worker: a cancel request sets it through the record, and the
  // worker's own copy stays valid after the record is reset.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    auto guard = download_.lock();
    if (!guard) return std::unexpected(LocalAiModelError(Kind::Lock));
    // The test and the new record share one lock scope, so two simultaneous calls cannot both
    // start a worker. A Failed record passes the test and is replaced.
    if (**guard && is_active(***guard)) return std::unexpected(LocalAiModelError(Kind::DownloadInProgress));
    **guard = ActiveModelDownload{LocalAiModelDownloadState::Downloading, 0, total, clock_->mono(), cancel, {}};
  }
  // Takes the lock itself, so it is called only after the scope above has released it.
  auto forget = [this] {
    if (auto guard = download_.lock()) (*guard)->reset();
  };
  // A record without a worker would refuse every later download and
  // deletion, so it goes when no worker starts.
  if (auto written = write_model_download_state(model_dir(), LocalAiModelDownloadState::Downloading, 0, total,
                                                std::nullopt, *clock_);
      !written) {
    forget();
    return std::unexpected(written.error());
  }
  try {
    // self keeps the manager alive until the worker returns, as nobody joins the detached thread.
    // shared_from_this() throws std::bad_weak_ptr when no shared_ptr owns the manager, and the
    // handler below does not catch that.
    std::thread([self = shared_from_this(), cancel] { self->run_model_download(cancel); }).detach();
  } catch (const std::system_error& error) {
    // std::thread throws std::system_error when no thread can be started. The record and the state
    // file both go, so the next status comes from the model files alone.
    forget();
    (void)std::filesystem::remove(model_dir() / MODEL_DOWNLOAD_STATE_FILE);
    return std::unexpected(LocalAiModelError(Kind::Io, error.what()));
  }
  return get_local_ai_model_status(model_id);
}

LocalAiModelResult<LocalAiModelStatus> LocalAiModelManager::cancel_local_ai_model_download(std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  {
    auto guard = download_.lock();
    if (!guard) return std::unexpected(LocalAiModelError(Kind::Lock));
    // Only asks the worker to stop and does not wait for it, so the status returned may still say
    // Downloading. Without a record the call changes nothing and is not an error.
    if (**guard && (**guard)->cancel) (**guard)->cancel->store(true);
  }
  return get_local_ai_model_status(model_id);
}

LocalAiModelResult<LocalAiModelStatus> LocalAiModelManager::open_local_ai_model_folder(platform::ShellOpen& shell,
                                                                                       std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  if (auto made = create_model_dir(); !made) return std::unexpected(made.error());
  // Made absolute because models_dir_ may be relative, and the program opening the folder need not
  // share this process's working directory.
  const std::filesystem::path dir = std::filesystem::absolute(model_dir());
  // The path goes to a program as one argument; a NUL would cut it short.
  if (!platform::is_passable_path(dir) || !shell.open_folder(dir)) {
    return std::unexpected(LocalAiModelError(Kind::OpenFolder));
  }
  return get_local_ai_model_status(model_id);
}

LocalAiModelResult<LocalAiModelStatus> LocalAiModelManager::delete_model_files(std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  {
    auto guard = download_.lock();
    if (!guard) return std::unexpected(LocalAiModelError(Kind::Lock));
    if (**guard && is_active(***guard)) return std::unexpected(LocalAiModelError(Kind::DownloadInProgress));
  }
  const std::filesystem::path dir = model_dir();
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone is still found here.
  // remove_all then removes such a link itself and not what it points to.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, error))) {
    std::filesystem::remove_all(dir, error);
    if (error) return std::unexpected(io_error(error));
  }
  // The folder is put back empty, so the model directory exists again after a successful deletion.
  if (auto made = create_model_dir(); !made) return std::unexpected(made.error());
  {
    // Reset only once the files are gone: a Failed record left here would override the disk in
    // later status requests, while a deletion that failed above keeps its record.
    auto guard = download_.lock();
    if (!guard) return std::unexpected(LocalAiModelError(Kind::Lock));
    (*guard)->reset();
  }
  return model_status_from_disk();
}

LocalAiModelResult<std::filesystem::path> LocalAiModelManager::ready_model_file_path(std::string_view model_id,
                                                                                     std::string_view role) const {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  for (const auto& file : catalogue_.files) {
    // The first catalogue entry with this role decides the result. An unknown role ends in the
    // same Validation error as a file that is missing or has the wrong size.
    if (file.role != role) continue;
    std::filesystem::path path = model_dir() / file.file_name;
    const auto length = file_length(path);
    if (length && *length == file.size_bytes) return path;
    return std::unexpected(LocalAiModelError(Kind::Validation));
  }
  return std::unexpected(LocalAiModelError(Kind::Validation));
}

LocalAiModelResult<std::shared_ptr<LocalAiModelManager>> new_local_ai_model_manager(
    const std::filesystem::path& data_dir, core::Clock& clock, std::string_view manifest_json,
    net::HttpsSettings https) {
  auto manifest = parse_model_manifest(manifest_json);
  if (!manifest) return std::unexpected(LocalAiModelError(Kind::Manifest, manifest.error()));
  std::filesystem::path models_dir = data_dir / LOCAL_AI_MODELS_FOLDER;
  // Checked before the models folder is created, so a rejected catalogue leaves nothing on disk.
  if (!catalogue_is_valid(*manifest)) return std::unexpected(LocalAiModelError(Kind::UnsupportedModel));
  if (auto made = core::create_private_directories(models_dir); !made) {
    return std::unexpected(io_error(made.error()));
  }
  auto manager =
      std::make_shared<LocalAiModelManager>(std::move(models_dir), std::move(*manifest), std::move(https), clock);
  // No download runs before this process starts one: the partial files of a
  // process that ended mid-download can be gigabytes that nothing resumes.
  std::error_code ignored;
  // For a catalogue file named "a.bin" this removes "a.bin.download" and leaves "a.bin" alone.
  // Errors are ignored, so a leftover that cannot be removed does not stop the manager from being
  // created.
  for (const auto& file : manager->catalogue().files) {
    std::filesystem::remove(manager->model_dir() / (file.file_name + std::string(MODEL_TEMP_SUFFIX)), ignored);
  }
  return manager;
}

core::Expected<LocalAiModelStatus, std::string> delete_local_ai_model(
    LocalAiModelManager& models, storage::SettingsRepository& settings, std::string_view model_id,
    const std::function<void(const settings::AppSettings&)>& stop_analysis) {
  auto loaded = settings::load_settings(settings);
  if (!loaded) return std::unexpected(std::string(SETTINGS_UNREADABLE_TEXT));
  // Runs before the deletion so that analysis is told to stop while the files still exist. It has
  // already happened when the deletion is then refused because a download is running. An empty
  // function is skipped, as calling one would throw.
  if (stop_analysis) stop_analysis(*loaded);
  auto deleted = models.delete_model_files(model_id);
  if (!deleted) return std::unexpected(local_ai_model_error_message(deleted.error()));
  return std::move(*deleted);
}

}  // namespace marlovent::ai
