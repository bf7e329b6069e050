#include "setup/instance_start.h"

#include <algorithm>
#include <thread>

#include "core/private_files.h"

namespace marlovent::shell {
namespace {

// How long a later start waits for the running program's answer once it
// reached it: the main thread may be busy for a while on a loaded machine.
constexpr std::chrono::seconds kAnswerLimit{30};
constexpr std::chrono::milliseconds kRetryPause{100};

InstanceStart ends(int code, std::string message) {
  InstanceStart start;
  start.exit_code = code;
  start.message = std::move(message);
  return start;
}

}  // namespace

InstanceRequest instance_request_from_args(std::span<const std::string> args) {
  if (args.empty()) return InstanceRequest::Start;
  const auto rest = args.subspan(1);
  if (std::ranges::find(rest, "--quick-paste") != rest.end()) return InstanceRequest::QuickPaste;
  if (std::ranges::find(rest, "--show") != rest.end()) return InstanceRequest::Show;
  return InstanceRequest::Start;
}

InstanceStart claim_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::filesystem::path>& runtime_dir, InstanceRequest request,
                             bool autostart, std::chrono::milliseconds patience, const std::function<bool()>& stopped) {
  // Setup makes the folder too and reports its failure in its own words.
  if (!core::make_private_data_folder(data_dir)) return InstanceStart{};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto lock = InstanceLock::try_take(data_dir);
    if (!lock) return InstanceStart{};
    if (*lock) {
      if (request == InstanceRequest::QuickPaste) return ends(1, kQuickPasteNotRunning);
      InstanceStart start;
      start.lock = std::move(**lock);
      start.sockets = instance_socket_paths(data_dir, runtime_dir, true);
      return start;
    }
    if (autostart) return ends(0, "");
    // Looked up again at every try: the holder may make the /tmp folder
    // only after this start began.
    const auto sockets = instance_socket_paths(data_dir, runtime_dir, false);
    if (sockets.empty()) return ends(1, kRunningButSilent);
    switch (send_instance_request(sockets, request, kAnswerLimit)) {
      case HandOver::Delivered:
        return ends(0, request == InstanceRequest::QuickPaste ? kHandedOverQuickPasteNotice : kHandedOverShownNotice);
      case HandOver::NotAnswered: return ends(1, kRunningButSilent);
      case HandOver::NoListener: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return ends(1, kRunningButSilent);
    if (stopped && stopped()) return ends(0, "");
    std::this_thread::sleep_for(kRetryPause);
    if (stopped && stopped()) return ends(0, "");
  }
}

}  // namespace marlovent::shell
