#pragma once

#include <cstddef>
#include "core/expected.h"
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "platform/updater.h"
#include "setup/release_fetch.h"

namespace marlovent::shell {

// Starts a verified installer. Only a system with an installer form has one;
// where there is none, a verified download still ends in InstallFailed.
using InstallerRunner = std::function<core::Expected<void, platform::UpdateError>(std::string_view installer,
                                                                                 const platform::UpdateDesc& update)>;

struct ReleaseUpdaterConfig {
  // The release manifest's address; its minisign signature is served at the
  // same address + ".minisig". Empty: the updater is not configured.
  std::string endpoint{};
  // The minisign public key every manifest and installer must verify with.
  std::string public_key{};
  std::string current_version{};
  // The manifest's installers entry for this system ("linux-x86_64", ...).
  std::string installer_key{};
  FetchPolicy fetch{};
  InstallerRunner run_installer{};
  // Whether this system can install at all, asked before the download so
  // that a refusal costs no transfer; empty: it can.
  std::function<core::Expected<void, platform::UpdateError>()> installer_ready{};
  // After the installer has run: the Linux form ends the program, whose
  // files the package tools have replaced.
  std::function<void()> on_installed{};
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_installer_bytes = std::size_t{512} << 20;
};

// The configuration the program is built with: endpoint and public key
// from the build settings, https only, and the Debian package handed to the
// package tools through pkexec (package_install.h), started by `processes`.
ReleaseUpdaterConfig shipped_updater_config(platform::Processes& processes);

// Reads a signed release manifest, offers only a newer version, downloads
// the installer, verifies its signature over the exact bytes and only then
// hands it to the runner, which alone decides where the bytes go.
class ReleaseUpdater final : public platform::Updater {
 public:
  explicit ReleaseUpdater(ReleaseUpdaterConfig config);

  core::Expected<std::optional<platform::UpdateDesc>, platform::UpdateError> check() override;
  core::Expected<void, platform::UpdateError> install(
      const platform::UpdateDesc& update,
      const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_done) override;

 private:
  ReleaseUpdaterConfig config_;
};

}  // namespace marlovent::shell
