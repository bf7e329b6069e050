/*
 * Starts the desktop's opener as a child process with a single argument, a URL or a folder path.
 * The public methods check their input and end in start, which spawns the child and hands its pid
 * to reap_in_background. A result of true means the child was started, not that it opened
 * anything.
 */
#include "platform/xdg/xdg_shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/named_thread.h"
#include "platform/posix/spawn_file_actions.h"

extern char** environ;

namespace marlovent::platform::xdg {
namespace {

void reap_in_background(pid_t pid) {
  auto reaper = core::spawn_detached_thread("marlovent-opener-reaper", [pid] {
    int status = 0;
    // waitpid is repeated when a signal interrupts it; giving up then would leave the child a
    // zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  // Without a thread the child is reaped now; the opener exits quickly.
  if (!reaper) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

XdgShellOpen::XdgShellOpen(std::string opener) : opener_(std::move(opener)) {}

bool XdgShellOpen::open_url(std::string_view url) {
  if (!is_openable_url(url)) return false;
  return start(std::string(url));
}

bool XdgShellOpen::open_folder(const std::filesystem::path& folder) {
  // A relative path could read as an option of the opener.
  if (!is_passable_path(folder) || !folder.is_absolute()) return false;
  return start(folder.string());
}

bool XdgShellOpen::reveal(const std::filesystem::path& file) {
  if (!is_passable_path(file) || !file.is_absolute()) return false;
  return open_folder(file.parent_path());
}

bool XdgShellOpen::start(const std::string& argument) const {
  posix::SpawnFileActions actions;
  if (!actions.null_device({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})) return false;
  // argv needs writable, null-terminated strings, so both are copied into locals that live until
  // posix_spawnp returns.
  std::string program = opener_;
  std::string arg = argument;
  std::vector<char*> argv{program.data(), arg.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) return false;
  reap_in_background(pid);
  return true;
}

}  // namespace marlovent::platform::xdg
