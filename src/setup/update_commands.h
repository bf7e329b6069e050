#pragma once

#include <atomic>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "host_api/app_handle.h"
#include "core/json.h"
#include "platform/updater.h"
#include "core/record_fields.h"

namespace marlovent::shell {

inline constexpr std::string_view kUpdateCheckFailedText = "更新を確認できませんでした";
inline constexpr std::string_view kUpdateInstallFailedText = "更新をインストールできませんでした";

// The failure answer of an install: the fixed text, and, where this system
// is why a verified update cannot be installed, the reason after it.
std::string update_install_failure_text(platform::UpdateError error);

struct UpdateInfo {
  std::string version{};
  std::string current_version{};
  std::optional<std::string> notes{};
  std::optional<std::string> date{};
};

constexpr auto describe(const UpdateInfo*) {
  return core::record(
      "UpdateInfo",
      core::field("version", &UpdateInfo::version),
      core::field("currentVersion", &UpdateInfo::current_version),
      core::field("notes", &UpdateInfo::notes),
      core::field("date", &UpdateInfo::date));
}
// {version, currentVersion, notes, date}
core::Json to_json_value(const UpdateInfo& info);

struct UpdateInstallResult {
  bool installed = false;
  bool requires_restart = false;
};

constexpr auto describe(const UpdateInstallResult*) {
  return core::record(
      "UpdateInstallResult",
      core::field("installed", &UpdateInstallResult::installed),
      core::field("requiresRestart", &UpdateInstallResult::requires_restart));
}
// {installed, requiresRestart}
core::Json to_json_value(const UpdateInstallResult& result);

// "2026-01-02 3:04:05.5 +09:00:00": the date, the hour without a leading
// zero, the fraction without trailing zeros (at least one digit) and the
// offset with seconds.
std::string format_release_date(const platform::ReleaseDate& date);
UpdateInfo to_update_info(const platform::UpdateDesc& update);

// Lets one installation run at a time; a second one asked for meanwhile is
// refused rather than started beside it.
class InstallGate {
 public:
  bool try_enter() { return !busy_.exchange(true); }
  void leave() { busy_.store(false); }

 private:
  std::atomic<bool> busy_{false};
};

// null when the running version is current.
core::Expected<std::optional<UpdateInfo>, std::string> check_for_update(platform::Updater& updater);

// Checks again, then downloads and installs with the progress messages
// {"event":"Started","contentLength":N|null}, {"event":"Progress","chunkLength":N}
// and {"event":"Finished"} on `on_event`.
core::Expected<UpdateInstallResult, std::string> download_and_install_update(platform::Updater& updater,
                                                                            InstallGate& gate,
                                                                            const host::Channel& on_event);

}  // namespace marlovent::shell
