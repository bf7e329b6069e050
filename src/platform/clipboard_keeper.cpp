/*
 * Hands clipboard blocks to a second process over two pipes and waits for its one-byte answer. The
 * parent spawns the child with the pipes as its standard input and output, writes the encoded
 * blocks and closes its end, because the child reads to the end of the stream before it decodes.
 * The child gets the blocks from read_kept_blocks and reports through tell_keeper_owns. Encoder
 * and decoder share one byte layout and must change together.
 */
#include "platform/clipboard_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "core/unique_fd.h"
#include "platform/posix/spawn_file_actions.h"

extern char** environ;

namespace marlovent::platform {

namespace {

constexpr char kOwned = 'k';
constexpr auto kStartLimit = std::chrono::seconds(5);

// A pipe may take fewer bytes than offered, so the loop drops what was written and goes on with
// the rest.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Returns once the last write end of the pipe is closed, so a writer that keeps its end open
// blocks this call.
std::string read_everything(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// readlink adds no NUL, so the string is built from the length it returns.
std::optional<std::string> own_program() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

std::string encode_kept_blocks(const std::map<Fmt, std::string>& blocks) {
  std::string out;
  for (const auto& [format, block] : blocks) {
    out.push_back(static_cast<char>(format));
    std::uint64_t size = block.size();
    // Low byte first: a size of 300 goes out as 44, 1 and six zeros.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out += block;
  }
  return out;
}

std::optional<std::map<Fmt, std::string>> decode_kept_blocks(std::string_view bytes) {
  std::map<Fmt, std::string> blocks;
  while (!bytes.empty()) {
    if (bytes.size() < 9) return std::nullopt;
    const auto number = static_cast<unsigned char>(bytes[0]);
    if (number > static_cast<unsigned char>(Fmt::CF_DIBV5)) return std::nullopt;
    std::uint64_t size = 0;
    // Runs from the highest byte down to undo the encoder: 44, 1 and six zeros give 1 * 256 + 44 =
    // 300.
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[1 + static_cast<std::size_t>(i)]);
    bytes.remove_prefix(9);
    // Must come before the cut below, since removing more than the view holds is undefined.
    if (size > bytes.size()) return std::nullopt;
    blocks[static_cast<Fmt>(number)] = std::string(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return blocks;
}

bool start_clipboard_keeper(const std::map<Fmt, std::string>& blocks,
                            const std::optional<std::filesystem::path>& chosen) {
  const auto program = chosen ? std::optional<std::string>(chosen->string()) : own_program();
  if (!program) return false;
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
  // input open and never see it end. The dup2 copies on the standard descriptors lose the flag and
  // survive.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return false;
  core::UniqueFd write_end(to_child[1]);
  core::UniqueFd child_in(to_child[0]);
  if (::pipe2(from_child, O_CLOEXEC) != 0) return false;
  core::UniqueFd read_end(from_child[0]);
  core::UniqueFd child_out(from_child[1]);
  posix::SpawnFileActions actions;
  posix::SpawnAttributes attributes;
  // A session of its own: closing the terminal the program ran in must not
  // end the keeper with it.
  if (!actions.dup2(child_in.get(), STDIN_FILENO) || !actions.dup2(child_out.get(), STDOUT_FILENO) ||
      !actions.null_device({STDERR_FILENO}) || !attributes.clear_signal_mask() || !attributes.new_session()) {
    return false;
  }
  std::string path = *program;
  std::string flag = kClipboardKeeperSwitch;
  std::vector<char*> argv{path.data(), flag.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) return false;
  // With child_out still open here, a child that died would not show as a hang-up, and the poll
  // would run to its limit.
  child_in.reset();
  child_out.reset();
  const bool sent = write_all(write_end.get(), encode_kept_blocks(blocks));
  write_end.reset();
  bool owned = false;
  if (sent) {
    pollfd ready{read_end.get(), POLLIN, 0};
    const int waited = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kStartLimit).count()));
    char answer = 0;
    // poll also wakes on a hang-up; the read then returns 0 and owned stays false.
    owned = waited > 0 && ::read(read_end.get(), &answer, 1) == 1 && answer == kOwned;
  }
  // The keeper outlives us; it is reaped by whoever inherits it, and not
  // left behind if it failed.
  if (!owned) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return owned;
}

std::optional<std::map<Fmt, std::string>> read_kept_blocks(int in) {
  auto blocks = decode_kept_blocks(read_everything(in));
  if (!blocks || blocks->empty()) return std::nullopt;
  return blocks;
}

void tell_keeper_owns(int out) {
  (void)write_all(out, std::string_view(&kOwned, 1));
  ::close(out);
}

}  // namespace marlovent::platform
