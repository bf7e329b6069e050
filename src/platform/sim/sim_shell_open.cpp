/*
 * Checks each argument with the shared predicates, then passes accepted ones to record(), which
 * alone decides whether the simulated start succeeds.
 */
#include "platform/sim/sim_shell_open.h"

namespace marlovent::platform::sim {

bool SimShellOpen::open_url(std::string_view url) {
  if (!is_openable_url(url)) return false;
  return record(ShellCall::Verb::OpenUrl, std::string(url));
}

bool SimShellOpen::open_folder(const std::filesystem::path& folder) {
  if (!is_passable_path(folder)) return false;
  return record(ShellCall::Verb::OpenFolder, folder.string());
}

bool SimShellOpen::reveal(const std::filesystem::path& file) {
  if (!is_passable_path(file)) return false;
  return record(ShellCall::Verb::Reveal, file.string());
}

void SimShellOpen::fail(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::vector<ShellCall> SimShellOpen::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool SimShellOpen::record(ShellCall::Verb verb, std::string argument) {
  std::lock_guard lock(mutex_);
  // A failed start leaves no entry, so calls() lists only the requests that returned true, in the
  // order they were recorded.
  if (failing_) return false;
  calls_.push_back({verb, std::move(argument)});
  return true;
}

}  // namespace marlovent::platform::sim
