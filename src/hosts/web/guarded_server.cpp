#include "hosts/web/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;

// A request head arrives in one piece from any real client; one that trickles
// in is cut off, however steadily it trickles.
constexpr auto kHeadDeadline = 5s;
// How long an open connection may sit idle before its next request.
constexpr auto kKeepAliveIdle = 5s;
constexpr std::size_t kKeepAliveRequests = 100;
constexpr ConnectionLimits::Caps kConnectionCaps{.open = 128, .waiting_per_client = 16};

int milliseconds_until(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point end) {
  while (true) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, milliseconds_until(end));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::string address_text(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

std::string peer_address(int fd, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return address_text(address, port);
}

// One connection's socket as the library reads and writes it, with the
// head deadline the library lacks: while it is set, no read waits past it.
class DeadlineStream final : public httplib::Stream {
 public:
  explicit DeadlineStream(int fd) : fd_(fd) {}

  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  void clear_deadline() { deadline_.reset(); }

  bool is_readable() const override {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(CPPHTTPLIB_READ_TIMEOUT_SECOND);
    if (deadline_ && *deadline_ < end) end = *deadline_;
    return wait_for(fd_, POLLIN, end);
  }
  bool is_writable() const override {
    return wait_for(fd_, POLLOUT, std::chrono::steady_clock::now() + std::chrono::seconds(CPPHTTPLIB_WRITE_TIMEOUT_SECOND));
  }

  ssize_t read(char* ptr, size_t size) override {
    // The library reads heads a byte at a time; a buffer spares the calls.
    if (offset_ == filled_) {
      if (!is_readable()) return -1;
      const ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      offset_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_ + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_address(fd_, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
  }
  socket_t socket() const override { return fd_; }
  // Bytes already read from the socket and not yet taken.
  bool has_buffered() const { return offset_ < filled_; }

 private:
  int fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  char buffer_[4096];
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

// One thread per open connection, made when none is idle, up to the open
// cap: a connection that waits (an event stream, a slow client) never holds
// up another one's request.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t max_threads) : max_threads_(max_threads) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ == 0 && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { loop(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The connection's thread asks for its close through this flag.
thread_local bool g_close_requested = false;
// The connection this thread serves now, while it serves one.
thread_local ConnectionLimits::Slot* g_current_slot = nullptr;
thread_local std::string g_accepted_encodings;

}  // namespace

GuardedServer::GuardedServer() : limits_(kConnectionCaps) {
  new_task_queue = [] { return new ConnectionThreads(kConnectionCaps.open); };
}

void GuardedServer::close_after_answer() { g_close_requested = true; }

void GuardedServer::trust_connection() {
  if (g_current_slot) g_current_slot->trust();
}

std::string_view GuardedServer::accepted_encodings() { return g_accepted_encodings; }

void GuardedServer::stop() {
  stopping_ = true;
  httplib::Server::stop();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  int port = 0;
  bool served_any = false;
  // The library sends an answer's head and its body apart; the body would
  // wait for the browser's delayed acknowledgement of the head, 40 ms on
  // every answer after a connection's first few.
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  {
    ConnectionLimits::Slot slot = limits_.admit(sock, peer_address(sock, port));
    g_current_slot = &slot;
    DeadlineStream stream(sock);
    for (std::size_t served = 0; slot && served < kKeepAliveRequests && serving(); ++served) {
      slot.awaiting_head();
      if (!stream.has_buffered() && !wait_for_request(sock)) break;
      stream.set_deadline(std::chrono::steady_clock::now() + kHeadDeadline);
      g_close_requested = false;
      bool closed = false;
      const bool last = served + 1 == kKeepAliveRequests;
      const bool ok = process_request(stream, last, closed, [&](httplib::Request& request) {
        stream.clear_deadline();
        slot.head_read();
        g_accepted_encodings = request.get_header_value("Accept-Encoding");
        request.headers.erase("Accept-Encoding");
      });
      served_any = true;
      if (!ok || closed || g_close_requested) break;
    }
    g_current_slot = nullptr;
  }
  // The slot is gone before the number is given back.
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served_any;
}

// Waits for the next request's first byte in short slices, so that a
// stopping server is not held up by idle connections.
bool GuardedServer::wait_for_request(int sock) const {
  const auto end = std::chrono::steady_clock::now() + kKeepAliveIdle;
  while (serving() && std::chrono::steady_clock::now() < end) {
    if (wait_for(sock, POLLIN, std::min(end, std::chrono::steady_clock::now() + 100ms))) return true;
  }
  return false;
}

}  // namespace marlovent::host::web
