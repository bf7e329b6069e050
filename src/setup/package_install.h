#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "platform/processes.h"
#include "platform/updater.h"

// The Linux installer form: a verified Debian package handed to the package
// tools (apt-get install FILE) through polkit's pkexec, which asks the
// administrator's password itself.
namespace marlovent::shell {

// Runs a program with exactly these arguments (the first names it) and
// answers its exit code; none when it could not be started. The one place
// the privileged step happens, so a test can stand in for it.
using PrivilegedRun = std::function<std::optional<int>(const std::vector<std::string>& argv)>;

struct PackageInstallerConfig {
  // The running program; only the installed package's can be replaced.
  std::optional<std::filesystem::path> executable{};
  std::function<bool(const std::filesystem::path&)> from_package{};
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  std::filesystem::path apt_get = "/usr/bin/apt-get";
  // Root needs no pkexec: apt-get runs itself.
  bool as_root = false;
  // The private folder for the file is made in here.
  std::filesystem::path temp_parent = "/tmp";
  PrivilegedRun run{};
};

// The configuration of this process: its executable, dpkg's list of the
// package's files, root or not, XDG_RUNTIME_DIR (else /tmp), and `run`
// starting the program through `processes` and waiting for its end.
PackageInstallerConfig system_package_installer(platform::Processes& processes);

// Checked before anything is downloaded.
core::Expected<void, platform::UpdateError> package_install_ready(const PackageInstallerConfig& config);

// Writes the verified bytes into a new folder only this user can enter, as
// a file only this user can read or write, hands its path to
// `pkexec apt-get install -y FILE` and removes both however that ends.
// pkexec's 126 and 127 (authentication refused, dismissed or not possible)
// answer AuthenticationRefused; any other failure InstallFailed.
core::Expected<void, platform::UpdateError> install_package(const PackageInstallerConfig& config,
                                                            std::string_view verified_bytes);

}  // namespace marlovent::shell
