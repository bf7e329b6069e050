#include "setup/instance_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace marlovent::shell {
namespace {

constexpr std::string_view kAnswer = "ok\n";
// Longer than any word: a peer that sends more is no later start of ours.
constexpr std::size_t kRequestMax = 32;
// A later start writes its word at once; a peer that does not is dropped
// after this so that the next start is served.
constexpr std::chrono::milliseconds kPeerReadLimit{3000};

struct Word {
  InstanceRequest request;
  std::string_view word;
};
constexpr std::array kWords{
    Word{InstanceRequest::Start, "start"},
    Word{InstanceRequest::Show, "show"},
    Word{InstanceRequest::QuickPaste, "quick-paste"},
};

std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) return false;
  return peer.uid == ::getuid();
}

void set_time_limits(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// One line of at most `max` bytes before the line break; none when the
// peer closes, goes silent past the socket's time limit or sends more.
std::optional<std::string> read_line(int fd, std::size_t max) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    if (line.size() == max) return std::nullopt;
    line.push_back(c);
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void answer_one(int listening, const std::function<void(InstanceRequest)>& handle) {
  core::UniqueFd peer(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
  if (peer.get() < 0 || !peer_is_this_user(peer.get())) return;
  set_time_limits(peer.get(), kPeerReadLimit);
  const auto line = read_line(peer.get(), kRequestMax);
  if (!line) return;
  const auto request = instance_request_from_word(*line);
  if (!request) return;
  handle(*request);
  (void)send_all(peer.get(), kAnswer);
}

}  // namespace

std::string_view instance_request_word(InstanceRequest request) {
  for (const Word& word : kWords) {
    if (word.request == request) return word.word;
  }
  return kWords.front().word;
}

std::optional<InstanceRequest> instance_request_from_word(std::string_view text) {
  for (const Word& word : kWords) {
    if (word.word == text) return word.request;
  }
  return std::nullopt;
}

core::Expected<InstanceListener, std::string> InstanceListener::bind(const std::filesystem::path& path) {
  const auto address = address_of(path);
  if (!address) return std::unexpected(std::string("the instance socket path is too long"));
  core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(std::string("no instance socket: ") + std::strerror(errno));
  struct stat left {};
  if (::lstat(path.c_str(), &left) == 0) {
    // Only a socket is ours to replace; anything else at the path stays.
    if (!S_ISSOCK(left.st_mode)) return std::unexpected(std::string("the instance socket path is taken"));
    (void)::unlink(path.c_str());
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return std::unexpected(std::string("the instance socket cannot be bound: ") + std::strerror(errno));
  }
  // The folder is private already; the file is made so too, whatever the
  // umask gave it.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(socket.get(), 8) != 0) {
    const std::string error = std::strerror(errno);
    (void)::unlink(path.c_str());
    return std::unexpected("the instance socket cannot listen: " + error);
  }
  return InstanceListener(std::move(socket), path);
}

InstanceListener::~InstanceListener() {
  if (socket_.get() >= 0) (void)::unlink(path_.c_str());
}

void InstanceListener::serve(std::stop_token stop, const std::function<void(InstanceRequest)>& handle) {
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return;
  const std::stop_callback on_stop(stop, [fd = wake.get()] { (void)::eventfd_write(fd, 1); });
  while (!stop.stop_requested()) {
    std::array<pollfd, 2> watched{pollfd{socket_.get(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
    const int ready = ::poll(watched.data(), watched.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[1].revents & POLLIN) != 0) return;
    if ((watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((watched[0].revents & POLLIN) != 0) answer_one(socket_.get(), handle);
  }
}

HandOver send_instance_request(const std::filesystem::path& path, InstanceRequest request,
                               std::chrono::milliseconds timeout) {
  const auto address = address_of(path);
  if (!address) return HandOver::NoListener;
  core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return HandOver::NotAnswered;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return errno == ENOENT || errno == ECONNREFUSED ? HandOver::NoListener : HandOver::NotAnswered;
  }
  if (!peer_is_this_user(socket.get())) return HandOver::NotAnswered;
  set_time_limits(socket.get(), timeout);
  std::string line(instance_request_word(request));
  line += '\n';
  if (!send_all(socket.get(), line)) return HandOver::NotAnswered;
  const auto answer = read_line(socket.get(), kAnswer.size());
  return answer && *answer == kAnswer.substr(0, kAnswer.size() - 1) ? HandOver::Delivered : HandOver::NotAnswered;
}

}  // namespace marlovent::shell
