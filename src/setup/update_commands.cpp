/*
 * Asks the updater for a newer version, installs it while reporting progress on a channel, and
 * turns the updater's data and errors into records, date text and display messages. Checking and
 * installing each call updater.check() themselves, so an installation never relies on an earlier
 * answer. An installation has to enter the gate first, and GateHold leaves it again on every
 * return path.
 */
#include "setup/update_commands.h"

#include <fmt/format.h>

#include <cstdlib>

namespace marlovent::shell {
namespace {

// Leaves the gate however the installation ends.
class GateHold {
 public:
  // Takes a gate that is already entered and does not enter it itself. Made after a refused
  // try_enter, it would open the gate while another installation is still running.
  explicit GateHold(InstallGate& gate) : gate_(gate) {}
  ~GateHold() { gate_.leave(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  InstallGate& gate_;
};

std::string fraction_text(std::uint32_t nanosecond) {
  // Padding to nine digits keeps leading zeros in their place: 5000000 becomes "005000000" and
  // then "005". Zero ends as "0", since the last digit is never removed.
  std::string digits = fmt::format("{:09}", nanosecond);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

}  // namespace

std::string update_install_failure_text(platform::UpdateError error) {
  std::string_view reason;
  switch (error) {
    case platform::UpdateError::NotFromPackage:
      reason =
          "このMarloventはインストールされたパッケージから実行されていないため（ビルドフォルダーなど）、"
          "更新を自動でインストールできません。新しい版を手動でインストールしてください";
      break;
    case platform::UpdateError::NoPkexec:
      reason =
          "pkexec（polkit）がないため、パッケージをインストールできません。pkexecをインストールするか、"
          "新しい版を手動でインストールしてください";
      break;
    case platform::UpdateError::AuthenticationRefused:
      reason = "管理者の認証が拒否されたか、求められなかったため、何もインストールされていません";
      break;
    // These causes answer with the fixed text alone, so the line after the switch is for the
    // causes that set a reason.
    case platform::UpdateError::NotConfigured:
    case platform::UpdateError::CheckFailed:
    case platform::UpdateError::DownloadFailed:
    case platform::UpdateError::BadSignature:
    case platform::UpdateError::InstallFailed:
      return std::string(kUpdateInstallFailedText);
  }
  return fmt::format("{}: {}", kUpdateInstallFailedText, reason);
}

core::Json to_json_value(const UpdateInfo& info) { return core::encode_record(info); }

core::Json to_json_value(const UpdateInstallResult& result) { return core::encode_record(result); }

std::string format_release_date(const platform::ReleaseDate& d) {
  const std::int32_t offset = d.offset_seconds;
  const char sign = offset < 0 ? '-' : '+';
  // Widened before abs, because the smallest 32-bit value has no positive counterpart in 32 bits.
  // The sign is printed apart from the magnitude: -12600 gives "-03:30:00", and -1800 keeps its
  // minus as "-00:30:00".
  const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(offset));
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", d.year, d.month, d.day, d.hour,
                     d.minute, d.second, fraction_text(d.nanosecond), sign, magnitude / 3600, magnitude / 60 % 60,
                     magnitude % 60);
}

UpdateInfo to_update_info(const platform::UpdateDesc& update) {
  UpdateInfo info;
  info.version = update.version;
  info.current_version = update.current_version;
  info.notes = update.notes;
  if (update.date) info.date = format_release_date(*update.date);
  return info;
}

core::Expected<std::optional<UpdateInfo>, std::string> check_for_update(platform::Updater& updater) {
  const auto checked = updater.check();
  if (!checked) return std::unexpected(std::string(kUpdateCheckFailedText));
  // Two levels: the outer value says the check worked, the inner one whether there is an update.
  if (!*checked) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>(to_update_info(**checked));
}

core::Expected<UpdateInstallResult, std::string> download_and_install_update(platform::Updater& updater,
                                                                            InstallGate& gate,
                                                                            const host::Channel& on_event) {
  // Refused before the hold exists, so the running installation keeps the gate.
  if (!gate.try_enter()) return std::unexpected(std::string(kUpdateInstallFailedText));
  GateHold hold(gate);

  const auto checked = updater.check();
  if (!checked) return std::unexpected(std::string(kUpdateCheckFailedText));
  // Nothing to install is a success with both flags false, and no message is sent.
  if (!*checked) return UpdateInstallResult{false, false};

  bool started = false;
  const auto on_chunk = [&](std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
    // The total length arrives with the chunks, so "Started" goes out with the first one; a
    // download that reports no chunk sends no "Started". The callback refers to locals, so install
    // must be done with it when it returns.
    if (!started) {
      core::Json message = core::Json::object();
      message["event"] = "Started";
      message["contentLength"] = content_length ? core::Json(*content_length) : core::Json(nullptr);
      on_event.send(message);
      started = true;
    }
    core::Json message = core::Json::object();
    message["event"] = "Progress";
    message["chunkLength"] = chunk_length;
    on_event.send(message);
  };
  const auto on_done = [&] {
    core::Json message = core::Json::object();
    message["event"] = "Finished";
    on_event.send(message);
  };
  if (auto installed = updater.install(**checked, on_chunk, on_done); !installed) {
    return std::unexpected(update_install_failure_text(installed.error()));
  }
  return UpdateInstallResult{true, true};
}

}  // namespace marlovent::shell
