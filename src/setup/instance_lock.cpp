#include "setup/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/sha256.h"

namespace marlovent::shell {
namespace {

enum class Flock { Taken, Held, Failed };

Flock try_flock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Flock::Held : Flock::Failed;
  }
  return Flock::Taken;
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

bool fits_socket_address(const std::filesystem::path& path) {
  return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

// A folder of the running user that nobody else may enter.
bool private_folder_of_ours(const std::filesystem::path& dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

core::Expected<std::optional<InstanceLock>, std::string> InstanceLock::try_take(const std::filesystem::path& data_dir) {
  core::UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(errno_text("the data folder cannot be opened"));
  const std::filesystem::path file = data_dir / kInstanceLockFileName;
  core::UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0 && errno != ENOSPC && errno != EDQUOT) {
    return std::unexpected(errno_text("the instance lock cannot be opened"));
  }
  if (lock.get() >= 0) {
    const Flock taken = try_flock(lock.get());
    if (taken == Flock::Held) return std::optional<InstanceLock>{};
    if (taken == Flock::Failed) return std::unexpected(errno_text("the instance lock cannot be taken"));
  }
  // The folder's own lock is what a start on a full disk takes without the
  // file, so every start takes it too. Some file systems (NFS) lock no
  // folder: there the file alone decides.
  const Flock folder_taken = try_flock(folder.get());
  if (folder_taken == Flock::Held) return std::optional<InstanceLock>{};
  if (lock.get() < 0) {
    if (folder_taken == Flock::Failed) return std::unexpected(errno_text("the data folder cannot be locked"));
    return std::optional<InstanceLock>(InstanceLock(std::move(folder), core::UniqueFd()));
  }
  if (folder_taken == Flock::Failed) folder.reset();
  return std::optional<InstanceLock>(InstanceLock(std::move(lock), std::move(folder)));
}

namespace {

// /tmp/marlovent-UID, only when it is a folder of this user that nobody
// else may enter: /tmp is shared, and a folder someone else made there
// first (or a link to one) must not receive our socket.
std::optional<std::filesystem::path> tmp_folder_of_ours(bool make) {
  const std::filesystem::path dir = "/tmp/marlovent-" + std::to_string(::getuid());
  if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!private_folder_of_ours(dir)) return std::nullopt;
  return dir;
}

}  // namespace

std::vector<std::filesystem::path> instance_socket_paths(const std::filesystem::path& data_dir,
                                                         const std::optional<std::filesystem::path>& runtime_dir,
                                                         bool make_folders) {
  const std::string name =
      "marlovent-" + core::sha256_hex(data_dir.lexically_normal().native()).substr(0, 16) + ".sock";
  std::vector<std::filesystem::path> paths;
  if (runtime_dir && runtime_dir->is_absolute() && private_folder_of_ours(*runtime_dir)) {
    if (std::filesystem::path in_runtime = *runtime_dir / name; fits_socket_address(in_runtime)) {
      paths.push_back(std::move(in_runtime));
    }
  }
  if (std::filesystem::path in_data = data_dir / "instance.sock"; fits_socket_address(in_data)) {
    paths.push_back(std::move(in_data));
  }
  if (const auto tmp = tmp_folder_of_ours(make_folders)) {
    if (std::filesystem::path in_tmp = *tmp / name; fits_socket_address(in_tmp)) paths.push_back(std::move(in_tmp));
  }
  return paths;
}

std::optional<std::filesystem::path> runtime_dir_from_environment() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace marlovent::shell
