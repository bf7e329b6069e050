#pragma once

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <optional>
#include <string>

namespace marlovent::platform {

// A release date as the manifest gave it, in its own offset.
struct ReleaseDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;
  friend bool operator==(const ReleaseDate&, const ReleaseDate&) = default;
};

struct UpdateDesc {
  std::string version{};
  std::string current_version{};
  std::optional<std::string> notes{};
  std::optional<ReleaseDate> date{};
  friend bool operator==(const UpdateDesc&, const UpdateDesc&) = default;
};

enum class UpdateError : std::uint8_t {
  NotConfigured,
  CheckFailed,
  DownloadFailed,
  BadSignature,
  InstallFailed,
  // Why a verified update could not be installed on this system: the
  // running program is not the installed package's (a build folder), the
  // system has no pkexec, or the administrator's authentication was
  // refused or could not be asked for. Nothing was installed.
  NotFromPackage,
  NoPkexec,
  AuthenticationRefused,
};

// The self-updater: only a newer version is offered, and the downloaded
// bytes are verified before anything of them can run.
class Updater {
 public:
  Updater() = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;
  virtual ~Updater() = default;

  // nullopt: the running version is current.
  virtual core::Expected<std::optional<UpdateDesc>, UpdateError> check() = 0;
  // on_chunk(chunk length, announced total length) per received chunk, then
  // on_done() once when the download is complete, then verify and run.
  virtual core::Expected<void, UpdateError> install(
      const UpdateDesc& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_done) = 0;
};

}  // namespace marlovent::platform
