/*
 * Carries one request word between two processes of the same user over a UNIX stream socket. The
 * listening side binds socket files, then runs a single poll loop that accepts peers, collects
 * their lines without blocking and answers after the handler has run. The sending side connects,
 * writes its word and waits a limited time for the answer. Both sides share one word table and
 * check the other's user id first. Binding comes before serving, and destroying the listener
 * removes its socket files.
 */
#include "setup/instance_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace marlovent::shell {
namespace {

constexpr std::string_view kAnswer = "ok\n";
// Longer than any word: a peer that sends more is no later start of ours.
constexpr std::size_t kRequestMax = 32;
// A later start writes its word at once; a peer that does not is dropped
// after this. Peers are served side by side, so a silent one delays no
// other; the limit only bounds what it holds.
constexpr std::chrono::milliseconds kPeerReadLimit{2000};
// Peers waited on at once; a newer one beyond these drops the oldest.
constexpr std::size_t kPendingMax = 16;

struct Word {
  InstanceRequest request;
  std::string_view word;
};
// Both directions of the translation use this table, so a new request needs an entry here, no
// longer than kRequestMax. The first entry is also the fallback for a value without one.
constexpr std::array kWords{
    Word{InstanceRequest::Start, "start"},
    Word{InstanceRequest::Show, "show"},
    Word{InstanceRequest::QuickPaste, "quick-paste"},
};

// None when the path does not fit together with its terminating null. On Linux sun_path holds 108
// bytes, so a path of 107 bytes passes and one of 108 is refused rather than cut short.
std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// The id comes from the kernel, not from anything the peer sends. A failed or short lookup counts
// as another user.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) return false;
  return peer.uid == ::getuid();
}

// A timeval wants whole seconds and a remainder below one million microseconds: 2500 ms becomes 2
// s and 500000 us. Zero would mean no limit at all.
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
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could end
    // the process. A short send is followed by another for the rest.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A peer whose request line is still coming.
struct Pending {
  core::UniqueFd peer;
  std::string line;
  std::chrono::steady_clock::time_point deadline;
};

enum class Read { More, Done, Drop };

// Reads what the peer has sent so far; Done once `line` holds a whole
// request line (without its break).
Read read_available(Pending& pending) {
  char buffer[kRequestMax + 1];
  for (;;) {
    const ssize_t n = ::recv(pending.peer.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Read::More : Read::Drop;
    if (n == 0) return Read::Drop;
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    // Without a break `end` is npos and the whole piece is kept. A piece "quick-" followed by
    // "paste" and a break gives "quick-paste"; what follows the break is ignored.
    pending.line.append(got.substr(0, end));
    if (pending.line.size() > kRequestMax) return Read::Drop;
    if (end != std::string_view::npos) return Read::Done;
  }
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

namespace {

core::Expected<core::UniqueFd, std::string> bind_one(const std::filesystem::path& path) {
  const auto address = address_of(path);
  if (!address) return std::unexpected(std::string("the instance socket path is too long"));
  // Non-blocking, since the serving loop accepts until the call fails; a blocking socket would
  // hold it there once the queue is empty.
  core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::unexpected(std::string("no instance socket: ") + std::strerror(errno));
  struct stat left {};
  // lstat looks at the path itself, so a symbolic link counts as taken instead of being followed.
  // An old socket file has to go first because bind fails on an existing name.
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
    // Saved before unlink, which may change errno.
    const std::string error = std::strerror(errno);
    (void)::unlink(path.c_str());
    return std::unexpected("the instance socket cannot listen: " + error);
  }
  return socket;
}

}  // namespace

// Paths that fail are skipped as long as one binds. If none does, the last path's error is
// returned: of two failures, the second message replaces the first. An empty list returns the
// initial text.
core::Expected<InstanceListener, std::string> InstanceListener::bind(const std::vector<std::filesystem::path>& paths) {
  std::vector<Bound> bound;
  std::string first_error = "no place for the instance socket";
  for (const std::filesystem::path& path : paths) {
    auto socket = bind_one(path);
    if (socket) {
      bound.push_back(Bound{std::move(*socket), path});
    } else if (bound.empty()) {
      first_error = std::move(socket.error());
    }
  }
  if (bound.empty()) return std::unexpected(std::move(first_error));
  return InstanceListener(std::move(bound));
}

core::Expected<InstanceListener, std::string> InstanceListener::bind(const std::filesystem::path& path) {
  return bind(std::vector{path});
}

// A listener that was moved from has an empty `bound_`, so it does not unlink files its successor
// now serves.
InstanceListener::~InstanceListener() {
  for (const Bound& bound : bound_) {
    if (bound.socket.get() >= 0) (void)::unlink(bound.path.c_str());
  }
}

std::vector<std::filesystem::path> InstanceListener::paths() const {
  std::vector<std::filesystem::path> out;
  for (const Bound& bound : bound_) out.push_back(bound.path);
  return out;
}

void InstanceListener::serve(std::stop_token stop, const std::function<void(InstanceRequest)>& handle) {
  using Clock = std::chrono::steady_clock;
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return;
  // Declared after `wake`, so it is destroyed first and the callback cannot write to a closed
  // descriptor. If stop was requested earlier, it runs at once.
  const std::stop_callback on_stop(stop, [fd = wake.get()] { (void)::eventfd_write(fd, 1); });
  std::vector<Pending> pending;
  while (!stop.stop_requested()) {
    // The wake descriptor is at 0, the listening sockets come next, then the peers. With three
    // sockets, pending[0] is at index 4.
    std::vector<pollfd> watched{pollfd{wake.get(), POLLIN, 0}};
    for (const Bound& bound : bound_) watched.push_back(pollfd{bound.socket.get(), POLLIN, 0});
    for (const Pending& peer : pending) watched.push_back(pollfd{peer.peer.get(), POLLIN, 0});
    int timeout = -1;
    if (!pending.empty()) {
      auto nearest = pending.front().deadline;
      for (const Pending& peer : pending) nearest = std::min(nearest, peer.deadline);
      // Rounded up so poll does not wake just short of a deadline and spin: 1.2 ms left waits 2
      // ms, and a deadline already passed waits 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[0].revents & POLLIN) != 0) return;

    // The peers first: the indexes of `watched` follow `pending` as it was.
    std::vector<Pending> still;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& peer = pending[i];
      const short events = watched[1 + bound_.size() + i].revents;
      if (events != 0) {
        const Read read = read_available(peer);
        if (read == Read::Done) {
          if (const auto request = instance_request_from_word(peer.line)) {
            // Runs on this loop's thread, and the answer follows only after it returns, so a slow
            // handler delays this peer and the others.
            handle(*request);
            (void)send_all(peer.peer.get(), kAnswer);
          }
          continue;
        }
        if (read == Read::Drop) continue;
      }
      // Checked after reading, so a request that is complete by now is served even if its deadline
      // has just passed.
      if (peer.deadline > now) still.push_back(std::move(peer));
    }
    pending = std::move(still);

    for (std::size_t i = 0; i < bound_.size(); ++i) {
      const short events = watched[1 + i].revents;
      if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      if ((events & POLLIN) == 0) continue;
      for (;;) {
        core::UniqueFd peer(::accept4(bound_[i].socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.get() < 0) break;
        if (!peer_is_this_user(peer.get())) continue;
        // The front is the oldest, as new peers are appended and `still` keeps their order.
        if (pending.size() == kPendingMax) pending.erase(pending.begin());
        pending.push_back(Pending{std::move(peer), std::string(), Clock::now() + kPeerReadLimit});
      }
    }
  }
}

HandOver send_instance_request(const std::filesystem::path& path, InstanceRequest request,
                               std::chrono::milliseconds timeout) {
  const auto address = address_of(path);
  if (!address) return HandOver::NoListener;
  core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return HandOver::NotAnswered;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    // No file, or a socket file nobody listens behind, is reported apart from other errors so that
    // a caller can try again later.
    return errno == ENOENT || errno == ECONNREFUSED ? HandOver::NoListener : HandOver::NotAnswered;
  }
  if (!peer_is_this_user(socket.get())) return HandOver::NotAnswered;
  set_time_limits(socket.get(), timeout);
  std::string line(instance_request_word(request));
  line += '\n';
  if (!send_all(socket.get(), line)) return HandOver::NotAnswered;
  // The line comes back without its break, hence the comparison with "ok" rather than the full
  // kAnswer.
  const auto answer = read_line(socket.get(), kAnswer.size());
  return answer && *answer == kAnswer.substr(0, kAnswer.size() - 1) ? HandOver::Delivered : HandOver::NotAnswered;
}

}  // namespace marlovent::shell

namespace marlovent::shell {

// NoListener, NotAnswered, NoListener in turn give NotAnswered, since a later NoListener does not
// overwrite it; an empty list gives NoListener. `timeout` applies to each path anew.
HandOver send_instance_request(const std::vector<std::filesystem::path>& paths, InstanceRequest request,
                               std::chrono::milliseconds timeout) {
  HandOver outcome = HandOver::NoListener;
  for (const std::filesystem::path& path : paths) {
    const HandOver tried = send_instance_request(path, request, timeout);
    if (tried == HandOver::Delivered) return tried;
    if (tried == HandOver::NotAnswered) outcome = tried;
  }
  return outcome;
}

}  // namespace marlovent::shell
