/*
 * Decides whether the pinned runtime is usable, starts its installation and reports progress. A
 * status query looks first at the in-memory job, then at the checked files in the install folder,
 * then at the saved state file, and the first that applies decides the answer. Preparing fills the
 * job slot under its lock and hands the work to a detached thread, which shares that slot with the
 * callers. The error kinds map to a short English description and to a Japanese message for users.
 * The manager has to be owned by a shared_ptr before preparing, since the thread takes its own
 * reference.
 */
#include "ai/runtime_manager.h"

#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "ai/download_state_file.h"
#include "ai/file_helpers.h"
#include "ai/model_catalogue.h"
#include "core/private_files.h"
#include "core/time.h"

namespace marlovent::ai {
namespace {

using Kind = LocalAiLlamaRuntimeError::Kind;

// The job slot can hold a job in some other state, such as Failed. That one still shows in the
// status but does not block a new attempt.
bool is_active(const ActiveLlamaRuntimeJob& job) {
  return job.state == LocalAiLlamaRuntimeState::Downloading || job.state == LocalAiLlamaRuntimeState::Verifying;
}

}  // namespace

std::string_view word(LocalAiLlamaRuntimeState state) { return core::word_of(state); }

core::Json to_json_value(const LocalAiLlamaRuntimeStatus& status) { return core::encode_record(status); }

std::string_view LocalAiLlamaRuntimeError::description() const {
  switch (kind_) {
    case Kind::Unsupported: return "unsupported local AI runtime";
    case Kind::Io: return "file system error";
    case Kind::Download: return "download error";
    case Kind::Zip: return "archive error";
    case Kind::Lock: return "local AI runtime state lock was poisoned";
    case Kind::DownloadInProgress: return "local AI runtime download is already running";
    case Kind::Validation: return "local AI runtime archive failed validation";
    case Kind::NotConfigured:
      return "this build has no verified download source for the local AI runtime: the publisher's SHA-256 digest "
             "and size are not configured";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new Kind is left out of the switch.
  return "file system error";
}

// Io, Download and Zip share one text, and the cause is left out, so callers wanting the detail
// must read cause() themselves.
std::string llama_runtime_error_message(const LocalAiLlamaRuntimeError& error) {
  switch (error.kind()) {
    case Kind::Unsupported: return "このOSではローカル翻訳ランタイムを準備できません";
    case Kind::Io:
    case Kind::Download:
    case Kind::Zip: return "ローカル翻訳ランタイムを準備できませんでした";
    case Kind::Lock: return "ローカル翻訳ランタイムの状態を更新できませんでした";
    case Kind::DownloadInProgress: return "ローカル翻訳ランタイムを準備中です";
    case Kind::Validation: return "ローカル翻訳ランタイムの検証に失敗しました";
    case Kind::NotConfigured:
      return "このビルドには検証済みのダウンロード元がないため、翻訳ランタイムをダウンロードできません"
             "（公開元のSHA-256ダイジェストとサイズが設定されていません）";
  }
  return "ローカル翻訳ランタイムを準備できませんでした";
}

std::string llama_runtime_failure_text(const LocalAiLlamaRuntimeError& error) {
  if (error.kind() == Kind::Zip) return "ローカル翻訳ランタイムの展開に失敗しました";
  return llama_runtime_error_message(error);
}

bool llama_runtime_installed(const std::filesystem::path& install_dir, std::string_view executable_name) {
  // The cheap file checks come first because the digest below reads the whole executable, and this
  // runs on status queries too.
  if (!is_file_at(install_dir / executable_name) || !is_file_at(install_dir / LLAMA_RUNTIME_MANIFEST_FILE)) {
    return false;
  }
  // The program that runs is the one the install unpacked from the checked
  // archive: another file put in its place (or a link) is no runtime of ours.
  auto text = read_small_file(install_dir / LLAMA_RUNTIME_MANIFEST_FILE);
  // A manifest that is unreadable, malformed or without a string digest means "not installed"
  // rather than an error, so the runtime can be prepared again.
  if (!text) return false;
  auto manifest = core::parse_json(*text);
  if (!manifest || !manifest->is_object()) return false;
  const auto recorded = manifest->find("executableSha256");
  if (recorded == manifest->end() || !recorded->is_string()) return false;
  const auto actual = file_sha256_hex(install_dir / executable_name);
  // The texts are compared exactly, so the manifest must record the digest in the same letter case
  // that file_sha256_hex produces. A failed hash counts as not installed.
  return actual && *actual == recorded->get<std::string>();
}

std::uint64_t llama_runtime_dir_usage_bytes(const std::filesystem::path& folder) { return folder_usage_bytes(folder); }

// The clock is kept as a plain pointer and not owned: it must outlive the manager, including the
// reference held by a running worker.
LocalAiRuntimeManager::LocalAiRuntimeManager(std::filesystem::path runtimes_dir, LlamaRuntimeDescriptor runtime,
                                             net::HttpsSettings https, core::Clock& clock)
    : runtimes_dir_(std::move(runtimes_dir)), runtime_(std::move(runtime)), https_(std::move(https)), clock_(&clock) {}

// Takes no lock itself, which lets the status query call it while holding the job's guard.
LocalAiLlamaRuntimeStatus LocalAiRuntimeManager::build_llama_runtime_status(
    LocalAiLlamaRuntimeState state, std::uint64_t downloaded, std::uint64_t total,
    std::optional<std::uint64_t> per_second_value, std::optional<std::string> error_message) const {
  const std::filesystem::path dir = install_dir();
  LocalAiLlamaRuntimeStatus s;
  s.runtime_id = runtime_.runtime_id;
  s.display_name = std::string(LLAMA_RUNTIME_DISPLAY_NAME);
  s.version = std::string(LLAMA_RUNTIME_VERSION);
  s.state = state;
  s.archive_url = runtime_.archive_url;
  s.downloaded_bytes = downloaded;
  s.total_bytes = total;
  s.bytes_per_second = per_second_value;
  s.runtime_dir = path_text(dir);
  // Set on the file's presence alone, without the digest check, so a path can appear in states
  // other than Ready. Callers that want to run the program use installed_llama_cli_path().
  if (is_file_at(dir / runtime_.executable_name)) s.executable_path = path_text(dir / runtime_.executable_name);
  s.error_message = std::move(error_message);
  return s;
}

LocalAiLlamaRuntimeResult<LocalAiLlamaRuntimeStatus> LocalAiRuntimeManager::get_local_ai_llama_runtime_status() {
  const std::filesystem::path dir = install_dir();
  if (auto made = core::create_private_directories(dir); !made) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, made.error().message()));
  }
  {
    // The guard lives only in this block, so the slow hashing and folder walk below do not hold up
    // a worker reporting progress.
    auto guard = job_.lock();
    if (!guard) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Lock));
    // A filled slot wins over the disk whatever its state. The rate is an average since the job
    // began: started at 5,000,000,000 ns and asked at 7,000,000,000 ns, the bytes so far are
    // spread over 2,000,000,000 ns.
    if (const auto& job = **guard) {
      return build_llama_runtime_status(job->state, job->downloaded_bytes, job->total_bytes,
                                        per_second(job->downloaded_bytes, clock_->mono().ns - job->started.ns),
                                        job->error_message);
    }
  }
  if (llama_runtime_installed(dir, runtime_.executable_name)) {
    // Once installed, both byte counts are the folder's disk usage, not the archive's size, so
    // they are equal and progress reads as complete.
    const std::uint64_t usage = llama_runtime_dir_usage_bytes(dir);
    return build_llama_runtime_status(LocalAiLlamaRuntimeState::Ready, usage, usage, std::nullopt, std::nullopt);
  }
  // Only "failed" is taken from the file. A "downloading" left by a process that ended has no
  // worker behind it, so it falls through to NotDownloaded with 0 of archive_size bytes.
  if (auto state = read_download_state_file(dir / LLAMA_RUNTIME_STATE_FILE); state && state->state == "failed") {
    return build_llama_runtime_status(LocalAiLlamaRuntimeState::Failed, state->downloaded_bytes, state->total_bytes,
                                      std::nullopt, state->error_message);
  }
  return build_llama_runtime_status(LocalAiLlamaRuntimeState::NotDownloaded, 0, runtime_.archive_size, std::nullopt,
                                    std::nullopt);
}

LocalAiLlamaRuntimeResult<LocalAiLlamaRuntimeStatus> LocalAiRuntimeManager::prepare_local_ai_llama_runtime() {
  auto status = get_local_ai_llama_runtime_status();
  if (!status) return status;
  // Comes before the configuration check, so a runtime already installed stays usable in a build
  // that cannot download one.
  if (status->state == LocalAiLlamaRuntimeState::Ready) return get_local_ai_llama_runtime_status();
  // A build without the publisher's size and digest could never pass the
  // archive's check: refuse before anything is fetched.
  if (runtime_.archive_size == 0 || is_placeholder_digest(runtime_.archive_sha256)) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::NotConfigured));
  }
  {
    // Testing and filling the slot under one guard keeps two simultaneous callers from both
    // starting: the second finds Downloading and gets DownloadInProgress. The status read above
    // cannot ensure this, as its lock is already released.
    auto guard = job_.lock();
    if (!guard) return std::unexpected(LocalAiLlamaRuntimeError(Kind::Lock));
    if (**guard && is_active(***guard)) return std::unexpected(LocalAiLlamaRuntimeError(Kind::DownloadInProgress));
    **guard = ActiveLlamaRuntimeJob{std::nullopt, clock_->mono(), 0, runtime_.archive_size,
                                    LocalAiLlamaRuntimeState::Downloading};
  }
  try {
    // The captured shared_ptr keeps the manager alive until the worker returns, even if every
    // other owner has let go.
    std::thread([self = shared_from_this()] { self->run_llama_runtime_download(); }).detach();
  } catch (const std::system_error& error) {
    // No worker will ever end this job: record it as failed.
    fail_install(LocalAiLlamaRuntimeError(Kind::Io, error.what()));
  }
  return get_local_ai_llama_runtime_status();
}

LocalAiLlamaRuntimeResult<std::filesystem::path> LocalAiRuntimeManager::installed_llama_cli_path() const {
  const std::filesystem::path dir = install_dir();
  // The digest is computed afresh on each call, so an executable replaced since the last one gives
  // Validation.
  if (!llama_runtime_installed(dir, runtime_.executable_name)) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  return dir / runtime_.executable_name;
}

LocalAiLlamaRuntimeResult<void> LocalAiRuntimeManager::write_llama_runtime_download_state(
    LocalAiLlamaRuntimeState state, std::uint64_t downloaded_bytes,
    const std::optional<std::string>& error_message) const {
  // Unsupported and NotDownloaded are never saved: the latter is what the status query concludes
  // when nothing else applies.
  if (state != LocalAiLlamaRuntimeState::Downloading && state != LocalAiLlamaRuntimeState::Verifying &&
      state != LocalAiLlamaRuntimeState::Ready && state != LocalAiLlamaRuntimeState::Failed) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Validation));
  }
  auto written = write_download_state_file(
      install_dir() / LLAMA_RUNTIME_STATE_FILE,
      DownloadStateRecord{std::string(word(state)), downloaded_bytes, runtime_.archive_size, error_message}, *clock_);
  if (!written) {
    const auto kind = written.error().kind == DownloadStateWriteError::Kind::Io ? Kind::Io : Kind::Validation;
    return std::unexpected(LocalAiLlamaRuntimeError(kind, written.error().cause));
  }
  return {};
}

LocalAiLlamaRuntimeResult<std::shared_ptr<LocalAiRuntimeManager>> new_local_ai_runtime_manager(
    const std::filesystem::path& data_dir, core::Clock& clock, LlamaRuntimeDescriptor runtime,
    net::HttpsSettings https) {
  std::filesystem::path runtimes_dir = data_dir / LOCAL_AI_RUNTIMES_FOLDER;
  if (auto made = core::create_private_directories(runtimes_dir); !made) {
    return std::unexpected(LocalAiLlamaRuntimeError(Kind::Io, made.error().message()));
  }
  // Must be make_shared or another shared_ptr owner, because shared_from_this() throws without
  // one.
  auto manager =
      std::make_shared<LocalAiRuntimeManager>(std::move(runtimes_dir), std::move(runtime), std::move(https), clock);
  // No download runs before this process starts one: an archive left by a
  // process that ended mid-download is only dead weight.
  std::error_code ignored;
  // A missing archive is the usual case, and one that cannot be deleted does not stop the manager
  // from being created.
  std::filesystem::remove(manager->temp_archive_path(), ignored);
  return manager;
}

}  // namespace marlovent::ai
