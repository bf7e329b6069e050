#include "platform/posix/posix_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/spawn_file_actions.h"
#include "core/unique_fd.h"

extern char** environ;

namespace marlovent::platform::posix {
namespace {

OsError os_error(int code) { return OsError{code, std::strerror(code)}; }

// One call takes at most this much, so a child that writes faster than we
// read cannot keep a call going or grow one answer without bound.
constexpr std::size_t kTakeLimitBytes = std::size_t{1} << 20;

// A file descriptor closed on every path.
class PosixChild final : public Child {
 public:
  PosixChild(pid_t pid, core::UniqueFd out) : pid_(pid), out_(std::move(out)) {}
  ~PosixChild() override { kill_and_reap(); }

  core::Expected<std::optional<int>, OsError> try_wait() override {
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
      const int code = errno;
      // Never leave it running when it can no longer be waited for.
      kill_and_reap();
      return std::unexpected(os_error(code));
    }
    if (done == 0) return std::optional<int>();
    reaped_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return exit_code_;
  }

  void kill_and_reap() override {
    if (reaped_) return;
    // The child leads a session and so a process group of its own (its id
    // is the child's): whatever it started goes with it, and none of them
    // keeps running, or holds the pipe, once we gave up on the child.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (!exit_code_) exit_code_ = 128 + SIGKILL;
  }

  core::Expected<std::string, OsError> take_stdout() override {
    std::string taken;
    if (out_.get() < 0) return taken;
    char buffer[65536];
    while (taken.size() < kTakeLimitBytes) {
      const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
      if (n > 0) {
        taken.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        out_.reset();  // the child closed its end
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return std::unexpected(os_error(errno));
    }
    return taken;
  }

 private:
  pid_t pid_;
  core::UniqueFd out_;
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

}  // namespace

std::uint32_t PosixProcesses::self_pid() { return static_cast<std::uint32_t>(::getpid()); }

bool PosixProcesses::is_own(std::uint32_t pid) {
  const std::uint32_t self = self_pid();
  if (pid == 0) return false;
  if (pid == self) return true;
  const auto image = image_path(pid);
  if (!image) return false;
  const auto slash = image->rfind('/');
  if (std::string_view(*image).substr(slash == std::string::npos ? 0 : slash + 1).rfind("WebKit", 0) != 0) return false;
  // WebKit may start its processes through a helper (its sandbox), so a
  // few levels up.
  for (int level = 0; level < 4 && pid > 1; ++level) {
    if (pid == self) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The name in parentheses may hold spaces and parentheses itself:
    // the fields go on after the last ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    char state = 0;
    unsigned long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %lu", &state, &parent) != 2) return false;
    pid = static_cast<std::uint32_t>(parent);
  }
  return pid == self;
}

std::optional<std::string> PosixProcesses::app_name(std::string_view process, std::string_view window_class) {
  return names_.app_name(process, window_class);
}

std::optional<std::string> PosixProcesses::image_path(std::uint32_t pid) {
  if (pid == 0 || pid == self_pid()) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  // The kernel marks an image replaced since the start; it is still the
  // program that runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

namespace {

struct StatLine {
  std::uint32_t parent = 0;
  std::uint32_t group = 0;
};

// The parent and process group fields of /proc/PID/stat, which follow the
// name in parentheses (a name may hold any character, ")" too).
std::optional<StatLine> read_stat(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long long parent = 0;
  long long group = 0;
  if (!(fields >> state >> parent >> group) || parent < 0 || group < 0) return std::nullopt;
  return StatLine{static_cast<std::uint32_t>(parent), static_cast<std::uint32_t>(group)};
}

}  // namespace

std::vector<std::uint32_t> PosixProcesses::kin(std::uint32_t pid) {
  std::vector<std::uint32_t> out;
  if (pid == 0) return out;
  const auto own = read_stat(std::to_string(pid));
  if (!own) return out;
  const std::uint32_t self = self_pid();
  const auto keep = [&](std::uint32_t other) {
    if (other <= 1 || other == pid || other == self) return;
    if (std::find(out.begin(), out.end(), other) == out.end()) out.push_back(other);
  };
  keep(own->parent);
  if (own->group <= 1) return out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = read_stat(name);
    if (stat && stat->group == own->group) keep(static_cast<std::uint32_t>(std::stoul(name)));
  }
  return out;
}

core::Expected<std::unique_ptr<Child>, OsError> PosixProcesses::spawn(const std::filesystem::path& exe,
                                                                     std::vector<std::string> args) {
  if (!exe.is_absolute() || exe.native().find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  core::UniqueFd read_end(ends[0]);
  core::UniqueFd write_end(ends[1]);

  SpawnFileActions actions;
  if (!actions.null_device({STDIN_FILENO, STDERR_FILENO}) || !actions.dup2(write_end.get(), STDOUT_FILENO)) {
    return std::unexpected(os_error(ENOMEM));
  }

  SpawnAttributes attributes;
  if (!attributes.new_session()) return std::unexpected(os_error(ENOMEM));

  std::string program = exe.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (const int failed = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
      failed != 0) {
    return std::unexpected(os_error(failed));
  }
  write_end.reset();
  // Reads never block: the caller drains while it waits.
  const int flags = ::fcntl(read_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    const int code = errno;
    PosixChild doomed(pid, core::UniqueFd());
    return std::unexpected(os_error(code));
  }
  return std::make_unique<PosixChild>(pid, std::move(read_end));
}

}  // namespace marlovent::platform::posix
