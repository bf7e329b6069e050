/*
 * Installs a Debian package, given as bytes, over the running program by way of apt-get. The
 * configuration gathers what depends on the system, including the function that runs a command,
 * and the install works only through it. An install repeats the readiness check, writes the bytes
 * to a file in a fresh folder, runs the command and turns its exit code into an error value. The
 * folder object removes the file on every way out.
 */
#include "setup/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "setup/autostart.h"
#include "setup/installed_package.h"

namespace marlovent::shell {
namespace {

using platform::UpdateError;

// pkexec's own exit codes: the authorization was not obtained (refused or
// dismissed), or it could not be asked for (no agent, not authorized).
constexpr int kPkexecRefused = 126;
constexpr int kPkexecNotAuthorized = 127;

bool is_executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// A folder of ours only, removed with what is in it when it goes.
class PrivateFolder {
 public:
  static std::optional<PrivateFolder> make(const std::filesystem::path& parent) {
    // mkdtemp replaces the X's in this very string, so afterwards it holds the real path. The
    // folder is created with access for its owner only.
    std::string pattern = (parent / "marlovent-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return PrivateFolder(pattern);
  }
  // The source is cleared explicitly, since its destructor would otherwise be free to delete the
  // folder that now belongs to the new object.
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    // A destructor has nobody to report to, so a failed removal leaves the folder behind without
    // an error.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

bool write_private(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the call fail if the name already exists, so the bytes never go into a file or
  // link that somebody else put there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The umask can take bits away from the mode given to open; this sets the exact mode whatever
  // the umask is.
  bool ok = ::fchmod(fd, 0600) == 0;
  while (ok && !bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    // Anything but progress ends the loop, and a short write goes round again with the rest.
    if (wrote <= 0) ok = false;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when an earlier
  // step failed.
  return ::close(fd) == 0 && ok;
}

}  // namespace

PackageInstallerConfig system_package_installer(platform::Processes& processes) {
  PackageInstallerConfig config;
  config.executable = current_executable_path();
  // The two functions stored here hold a reference to `processes`, which must outlive the
  // configuration and its copies.
  config.from_package = [&processes](const std::filesystem::path& program) {
    return runs_from_installed_package(processes, program);
  };
  config.as_root = ::geteuid() == 0;
  // An unset, empty or relative value leaves the default parent folder in place.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    config.temp_parent = runtime;
  }
  config.run = [&processes](const std::vector<std::string>& argv) -> std::optional<int> {
    // The first element names the program and is not repeated among its arguments, so `argv` must
    // not be empty.
    auto child = processes.spawn(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (!child) return std::nullopt;
    // The install takes as long as the person takes to authenticate and
    // the package tools to run; what they print is drained, not kept.
    for (;;) {
      // Reading on every round keeps the pipe from filling up, which would block the child and
      // make this loop wait for ever.
      core::discard((*child)->take_stdout(), "the package tools' output is not shown");
      auto ended = (*child)->try_wait();
      if (!ended) return std::nullopt;
      // The outer value says the query worked, the inner one is the exit code and stays empty
      // while the child runs.
      if (*ended) return **ended;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  return config;
}

core::Expected<void, UpdateError> package_install_ready(const PackageInstallerConfig& config) {
  // The package test comes first, so a program from elsewhere answers NotFromPackage whether or
  // not the tools exist.
  if (!config.executable || !config.from_package || !config.from_package(*config.executable)) {
    return std::unexpected(UpdateError::NotFromPackage);
  }
  if (!config.as_root && !is_executable(config.pkexec)) return std::unexpected(UpdateError::NoPkexec);
  if (!is_executable(config.apt_get) || !config.run) return std::unexpected(UpdateError::InstallFailed);
  return {};
}

// The bytes must have been verified by the caller; no signature is looked at here.
core::Expected<void, UpdateError> install_package(const PackageInstallerConfig& config,
                                                  std::string_view verified_bytes) {
  if (auto ready = package_install_ready(config); !ready) return ready;
  // This must live until `run` has returned, because apt-get reads the file by its path.
  auto folder = PrivateFolder::make(config.temp_parent);
  if (!folder) return std::unexpected(UpdateError::InstallFailed);
  // apt-get takes a local package by a path that ends in .deb.
  const std::filesystem::path file = folder->path() / "marlovent-update.deb";
  if (!write_private(file, verified_bytes)) return std::unexpected(UpdateError::InstallFailed);

  // For an ordinary user the command becomes pkexec, apt-get, "install", "-y" and the file path;
  // root leaves out the first.
  std::vector<std::string> argv{config.apt_get.string(), "install", "-y", file.string()};
  if (!config.as_root) argv.insert(argv.begin(), config.pkexec.string());
  const auto code = config.run(argv);
  if (!code) return std::unexpected(config.as_root ? UpdateError::InstallFailed : UpdateError::NoPkexec);
  if (*code == 0) return {};
  // Without pkexec in front, 126 and 127 would be apt-get's own codes, so for root they count as
  // an ordinary install failure.
  if (!config.as_root && (*code == kPkexecRefused || *code == kPkexecNotAuthorized)) {
    return std::unexpected(UpdateError::AuthenticationRefused);
  }
  return std::unexpected(UpdateError::InstallFailed);
}

}  // namespace marlovent::shell
