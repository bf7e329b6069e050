#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/unique_fd.h"

// One running program per data folder: the first start holds an advisory
// lock (flock) in the folder for the life of its process, so the kernel
// drops it however the process ends. Later starts find it held and hand
// over to the holder through its instance socket.
namespace marlovent::shell {

inline constexpr const char* kInstanceLockFileName = "marlovent.lock";

class InstanceLock {
 public:
  // Takes the lock without waiting: the lock when this process is the
  // first on the folder, none when another process holds it. The folder
  // must exist. Where the lock file cannot be made for want of room, the
  // folder itself is locked instead: no file needs to be written for that,
  // and a start on a full disk must still find its running instance.
  static core::Expected<std::optional<InstanceLock>, std::string> try_take(const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;

 private:
  InstanceLock(core::UniqueFd first, core::UniqueFd second) : first_(std::move(first)), second_(std::move(second)) {}
  // The lock file's and the folder's, or the folder's alone.
  core::UniqueFd first_;
  core::UniqueFd second_;
};

// Every place the instance of `data_dir` listens, in the order a later
// start tries them: in the user's runtime folder when it is a private
// folder of ours (a name made from the data folder, so each folder has its
// own), in the data folder, and in a private folder of the user's under
// /tmp. The running program listens at each it can, so a later start finds
// it whatever its own environment says: the last two do not depend on
// XDG_RUNTIME_DIR, which two starts may see differently (unset in one, or
// the folder made after the first). A path too long for a socket address
// is left out. `make_folders`: the /tmp folder is made when missing (the
// listener's side); a later start only uses it when it is there.
std::vector<std::filesystem::path> instance_socket_paths(const std::filesystem::path& data_dir,
                                                         const std::optional<std::filesystem::path>& runtime_dir,
                                                         bool make_folders);

// XDG_RUNTIME_DIR when it names a folder.
std::optional<std::filesystem::path> runtime_dir_from_environment();

}  // namespace marlovent::shell
