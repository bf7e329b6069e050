#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "setup/instance_channel.h"
#include "setup/instance_lock.h"

// The first decision of a start: run, or hand over to the program already
// running on the same data folder and end.
namespace marlovent::shell {

// `--quick-paste`, else `--show`, else a plain start; the first argument is
// the program's path.
InstanceRequest instance_request_from_args(std::span<const std::string> args);

struct InstanceStart {
  // This process runs; it keeps the lock for the rest of its life.
  std::optional<InstanceLock> lock{};
  // Where it listens for later starts (none: nowhere).
  std::vector<std::filesystem::path> sockets{};
  // This process ends here with this code, after `message` (none: quietly)
  // on standard output (code 0) or standard error.
  std::optional<int> exit_code{};
  std::string message{};
};

inline constexpr const char* kHandedOverShownNotice =
    "marlovent: already running on this data folder; its window is shown";
inline constexpr const char* kHandedOverQuickPasteNotice =
    "marlovent: already running on this data folder; its quick paste is shown";
inline constexpr const char* kQuickPasteNotRunning =
    "marlovent: --quick-paste needs Marlovent running on this data folder, and it is not running; start it first";
inline constexpr const char* kRunningButSilent =
    "marlovent: Marlovent already runs on this data folder but does not answer; end it or try again";

// Takes the data folder's lock, or hands `request` to the holder. A holder
// still starting gets until `patience` has passed to begin listening; one
// that ends meanwhile leaves the lock to this start. An autostart beside a
// running program ends quietly. A folder that cannot be locked at all
// (its file system refuses) is run unlocked, as before. A wait for the
// holder ends quietly as soon as `stopped` says so (a TERM while waiting).
InstanceStart claim_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::filesystem::path>& runtime_dir, InstanceRequest request,
                             bool autostart, std::chrono::milliseconds patience = std::chrono::seconds(60),
                             const std::function<bool()>& stopped = {});

}  // namespace marlovent::shell
