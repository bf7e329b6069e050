/*
 * Plays a scripted update: install() reports the chunks, signals the end of the download, then
 * applies the signature and installer outcomes. Only a run that passes them all is added to
 * installed_.
 */
#include "platform/sim/sim_updater.h"

namespace marlovent::platform::sim {

core::Expected<std::optional<UpdateDesc>, UpdateError> SimUpdater::check() {
  std::lock_guard lock(mutex_);
  return script_.check;
}

core::Expected<void, UpdateError> SimUpdater::install(
    const UpdateDesc& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_done) {
  SimUpdateScript script;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so a script() call made from a callback affects only the next install.
    script = script_;
  }
  // Callbacks run without the lock: they send to the page and may be slow.
  for (std::size_t i = 0; i < script.chunks.size(); ++i) {
    // With two chunks and a value of 1, the first chunk is reported and the second is not.
    if (script.fail_before_chunk == i) return std::unexpected(UpdateError::DownloadFailed);
    on_chunk(script.chunks[i], script.content_length);
  }
  // An index at or past the end drops the connection after the last chunk, before on_done. This
  // also covers an empty chunk list.
  if (script.fail_before_chunk && *script.fail_before_chunk >= script.chunks.size()) {
    return std::unexpected(UpdateError::DownloadFailed);
  }
  on_done();
  // Nothing downloaded may run before its signature is checked.
  if (!script.signature_valid) return std::unexpected(UpdateError::BadSignature);
  if (!script.installer_starts) return std::unexpected(UpdateError::InstallFailed);
  std::lock_guard lock(mutex_);
  installed_.push_back(update.version);
  return {};
}

void SimUpdater::script(SimUpdateScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<std::string> SimUpdater::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace marlovent::platform::sim
