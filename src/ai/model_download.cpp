// The model download worker: each catalogue file streams into its ".download"
// file (net::download_file digests it on the way) and is moved onto its name
// only once its exact size and digest are confirmed.

#include <system_error>

#include "ai/file_helpers.h"
#include "ai/model_manager.h"
#include "core/private_files.h"
#include "net/download_file.h"

namespace marlovent::ai {
namespace {

// The partial file sits in the same folder as the final name, so the later rename stays within one
// folder.
std::filesystem::path temp_path(const std::filesystem::path& dir, const LocalAiModelFileManifest& file) {
  return dir / (file.file_name + std::string(MODEL_TEMP_SUFFIX));
}

// The user sees the message of the failure's kind, never the file system's
// or the HTTP client's English text.
std::string io_text() { return local_ai_model_error_message(LocalAiModelError(LocalAiModelError::Kind::Io)); }
std::string download_text() {
  return local_ai_model_error_message(LocalAiModelError(LocalAiModelError::Kind::Download));
}

}  // namespace

// Updates the shared record and then the state file. The record is changed only if one exists, so
// a progress report doesn't start one, and the lock is given up before the file is written. The
// write's result is dropped: a failed progress write doesn't stop the download.
void LocalAiModelManager::record_model_download_progress(LocalAiModelDownloadState state,
                                                         std::uint64_t downloaded_bytes) {
  if (auto guard = download_.lock()) {
    if (**guard) {
      (**guard)->state = state;
      (**guard)->downloaded_bytes = downloaded_bytes;
    }
  }
  (void)write_model_download_state(model_dir(), state, downloaded_bytes, catalogue_total_bytes(catalogue_),
                                   std::nullopt, *clock_);
}

// Removes the partial files and the state file, then empties the shared record. Files already
// moved onto their final names stay.
void LocalAiModelManager::cancel_run() {
  const std::filesystem::path dir = model_dir();
  std::error_code ignored;
  for (const auto& file : catalogue_.files) std::filesystem::remove(temp_path(dir, file), ignored);
  std::filesystem::remove(dir / MODEL_DOWNLOAD_STATE_FILE, ignored);
  if (auto guard = download_.lock()) (*guard)->reset();
}

// Clears the partial files and leaves the failure in both the state file and the shared record,
// with the byte count reached so far.
void LocalAiModelManager::fail_run(const std::string& text) {
  const std::filesystem::path dir = model_dir();
  std::error_code ignored;
  for (const auto& file : catalogue_.files) std::filesystem::remove(temp_path(dir, file), ignored);
  std::uint64_t downloaded = 0;
  std::shared_ptr<std::atomic<bool>> cancel;
  // Count and cancel flag are copied out first because the record is replaced as a whole further
  // down; without a record the count is 0 and the flag null. The lock isn't held during the file
  // write between the two blocks.
  if (auto guard = download_.lock()) {
    if (**guard) {
      downloaded = (**guard)->downloaded_bytes;
      cancel = (**guard)->cancel;
    }
  }
  const std::uint64_t total = catalogue_total_bytes(catalogue_);
  (void)write_model_download_state(dir, LocalAiModelDownloadState::Failed, downloaded, total, text, *clock_);
  if (auto guard = download_.lock()) {
    **guard = ActiveModelDownload{LocalAiModelDownloadState::Failed, downloaded, total, clock_->mono(), cancel, text};
  }
}

void LocalAiModelManager::run_model_download(const std::shared_ptr<std::atomic<bool>>& cancel) {
  const std::filesystem::path dir = model_dir();
  if (auto made = core::create_private_directories(dir); !made) return fail_run(io_text());
  std::error_code ignored;
  for (const auto& file : catalogue_.files) std::filesystem::remove(temp_path(dir, file), ignored);

  std::uint64_t before = 0;
  for (const auto& file : catalogue_.files) {
    if (cancel->load()) return cancel_run();
    const std::filesystem::path temp = temp_path(dir, file);
    // Progress counts over the whole catalogue: 100 bytes into the second file it reports
    // 3349514112 + 100 = 3349514212.
    const auto progress = [&](std::uint64_t received) {
      record_model_download_progress(LocalAiModelDownloadState::Downloading, saturating_add(before, received));
    };
    auto fetched = net::download_file(https_, {.url = file.download_url,
                                               .partial = temp,
                                               .max_bytes = file.size_bytes,
                                               .progress = progress,
                                               .cancel = cancel.get()});
    if (!fetched) {
      switch (fetched.error().kind) {
        case net::DownloadErrorKind::Io: return fail_run(io_text());
        case net::DownloadErrorKind::Oversized: return fail_run(std::string(MODEL_SIZE_MISMATCH_TEXT));
        case net::DownloadErrorKind::Transfer: break;
      }
      // A cancel during the transfer arrives as a Transfer error and must be told apart before the
      // failure text is chosen, or it would be recorded as Failed.
      if (fetched.error().https.kind == net::HttpsErrorKind::Cancelled) return cancel_run();
      return fail_run(download_text());
    }
    const std::uint64_t count = fetched->bytes;
    record_model_download_progress(LocalAiModelDownloadState::Verifying, saturating_add(before, count));
    // max_bytes stops a file that is too long; this catches one that ended short.
    if (count != file.size_bytes) return fail_run(std::string(MODEL_SIZE_MISMATCH_TEXT));
    if (!digest_matches(file.sha256, fetched->sha256_hex)) return fail_run(std::string(MODEL_DIGEST_MISMATCH_TEXT));
    const std::filesystem::path final_path = dir / file.file_name;
    std::error_code error;
    // symlink_status doesn't follow links, so a link at the name is seen even when its target is
    // gone, and remove takes the link and not the target.
    if (std::filesystem::exists(std::filesystem::symlink_status(final_path, error))) {
      std::filesystem::remove(final_path, error);
      if (error) return fail_run(io_text());
    }
    std::filesystem::rename(temp, final_path, error);
    if (error) return fail_run(io_text());
    before = saturating_add(before, file.size_bytes);
  }

  std::string manifest;
  try {
    manifest = pretty_json(to_json_value(catalogue_));
  } catch (const core::Json::exception& error) {
    return fail_run(local_ai_model_error_message(LocalAiModelError(LocalAiModelError::Kind::Manifest)));
  }
  // The manifest is written only after the files are in place, and Ready only after the manifest,
  // so a run that fails earlier doesn't record Ready.
  if (auto written = replace_file(dir / MODEL_MANIFEST_FILE, manifest); !written) {
    return fail_run(io_text());
  }
  const std::uint64_t total = catalogue_total_bytes(catalogue_);
  if (auto written =
          write_model_download_state(dir, LocalAiModelDownloadState::Ready, total, total, std::nullopt, *clock_);
      !written) {
    return fail_run(local_ai_model_error_message(written.error()));
  }
  // Emptied only after the Ready write, because fail_run still takes the byte count and cancel
  // flag from the record if that write fails.
  if (auto guard = download_.lock()) (*guard)->reset();
}

}  // namespace marlovent::ai
