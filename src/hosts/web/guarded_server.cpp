#include "hosts/web/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/web/head_screen.h"

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A request head arrives in one piece from any real client; one that trickles
// in is cut off, however steadily it trickles. For a new connection the time
// counts from its arrival: one that never sends a head goes too.
constexpr auto kHeadDeadline = 5s;
// How long one of the page's connections may sit idle before its next request.
constexpr auto kKeepAliveIdle = 5s;
constexpr std::size_t kKeepAliveRequests = 100;
// Connections that have not shown the token yet: the oldest goes when a new
// one would pass the cap. Each costs the handshake thread nothing but its
// place in one poll, so the cap can be wide: a page's new connection shows
// the token with its first bytes, and goes only if that many others come in
// the meantime. The page's connections idling between calls have a cap of
// their own. Both leave room in the descriptors the process may open.
constexpr std::size_t kMaxWaiting = 1024;
std::size_t waiting_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxWaiting;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 32, kMaxWaiting);
}
// Requests answered at once; more wait their turn (none is refused). A call
// may hold its worker for as long as the command runs (a paste, a drag).
constexpr std::size_t kMaxWorkers = 64;
// Event streams open at once; the route itself takes fewer.
constexpr std::size_t kMaxStreams = 32;

int milliseconds_until(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

bool wait_for(int fd, short events, Clock::time_point end) {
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

void remote_of(int fd, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ip.clear();
  port = 0;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
}

void local_of(int fd, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ip.clear();
  port = 0;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
}

void close_socket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// One connection's socket as the library reads and writes it, starting with
// the bytes the handshake already read, and with the head deadline the
// library lacks: while it is set, no read waits past it.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, std::string already_read) : fd_(fd), pending_(std::move(already_read)) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  void clear_deadline() { deadline_.reset(); }

  bool is_readable() const override {
    if (offset_ < pending_.size()) return true;
    auto end = Clock::now() + std::chrono::seconds(CPPHTTPLIB_READ_TIMEOUT_SECOND);
    if (deadline_ && *deadline_ < end) end = *deadline_;
    return wait_for(fd_, POLLIN, end);
  }
  bool is_writable() const override {
    return wait_for(fd_, POLLOUT, Clock::now() + std::chrono::seconds(CPPHTTPLIB_WRITE_TIMEOUT_SECOND));
  }

  ssize_t read(char* ptr, size_t size) override {
    // The library reads heads a byte at a time; a buffer spares the calls.
    if (offset_ == pending_.size()) {
      if (!is_readable()) return -1;
      char buffer[4096];
      ssize_t got = 0;
      do {
        got = ::recv(fd_, buffer, sizeof buffer, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
      if (got <= 0) return got;
      pending_.assign(buffer, static_cast<std::size_t>(got));
      offset_ = 0;
    }
    const std::size_t n = std::min(size, pending_.size() - offset_);
    std::memcpy(ptr, pending_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (!is_writable()) return -1;
      const ssize_t sent = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (sent < 0) return -1;
      done += static_cast<std::size_t>(sent);
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { remote_of(fd_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { local_of(fd_, ip, port); }
  socket_t socket() const override { return fd_; }

  // Bytes already read from the socket and not yet taken: the start of the
  // connection's next request.
  std::string take_unread() { return pending_.substr(offset_); }

 private:
  int fd_;
  std::optional<Clock::time_point> deadline_;
  std::string pending_;
  std::size_t offset_ = 0;
};

// A refused request's head, answered into memory on the handshake thread:
// the routes' own refusal, byte for byte, without a worker.
class RefusalStream final : public httplib::Stream {
 public:
  RefusalStream(int fd, std::string_view head) : fd_(fd), head_(head) {}

  bool is_readable() const override { return offset_ < head_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, head_.size() - offset_);
    std::memcpy(ptr, head_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    answer_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { remote_of(fd_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { local_of(fd_, ip, port); }
  socket_t socket() const override { return fd_; }

  const std::string& answer() const { return answer_; }

 private:
  int fd_;
  std::string_view head_;
  std::size_t offset_ = 0;
  std::string answer_;
};

// The library hands each accepted socket to its queue; ours takes it over
// on the spot, on the thread that accepted it.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// The connection's thread asks for its close through this flag.
thread_local bool g_close_requested = false;
thread_local std::string g_accepted_encodings;
thread_local bool g_refusing = false;

}  // namespace

struct Connection {
  int fd = -1;
  // Read and not yet answered: the start of the next request.
  std::string buffer;
  // An earlier request on it carried the page's token.
  bool trusted = false;
  std::size_t served = 0;
  Clock::time_point deadline;
  bool head_started = false;
};

class ConnectionHub {
 public:
  explicit ConnectionHub(GuardedServer& server) : server_(server) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    handshake_ = std::thread([this] { handshake_loop(); });
  }
  ~ConnectionHub() { stop(); }

  void set_guard(const RequestGuard& guard) {
    std::lock_guard lock(mutex_);
    guard_ = guard;
  }

  void adopt(int fd) {
    const int on = 1;
    // The library sends an answer's head and its body apart; the body would
    // wait for the browser's delayed acknowledgement of the head, 40 ms on
    // every answer after a connection's first few.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return close_socket(fd);
    Connection connection;
    connection.fd = fd;
    connection.deadline = Clock::now() + kHeadDeadline;
    hand_back(std::move(connection));
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A request being answered is answered to its end (the one that made
      // the host quit, too), and a stream ends with the host: the threads are
      // joined, not cut off.
      stopping_ = true;
    }
    wake();
    work_ready_.notify_all();
    if (handshake_.joinable()) handshake_.join();
    for (auto& worker : workers_) worker.join();
    for (auto& stream : streams_) stream.thread.join();
    for (auto& connection : inbox_) close_socket(connection.fd);
    for (auto& connection : work_) close_socket(connection.fd);
    inbox_.clear();
    work_.clear();
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
  }

 private:
  struct StreamThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  // To the handshake thread: a new connection, or an open one between two
  // requests.
  void hand_back(Connection connection) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return close_socket(connection.fd);
      inbox_.push_back(std::move(connection));
    }
    wake();
  }

  // The handshake thread: it alone reads heads, with every connection that
  // waits for one in a single poll.
  void handshake_loop() {
    // Arrival order, oldest first: who goes when too many wait.
    std::map<std::uint64_t, Connection> waiting;
    std::uint64_t next_order = 0;
    std::vector<pollfd> polled;
    std::vector<std::uint64_t> polled_orders;
    while (true) {
      std::deque<Connection> arrived;
      std::optional<RequestGuard> guard;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        arrived.swap(inbox_);
        guard = guard_;
      }
      for (auto& connection : arrived) {
        const std::uint64_t order = next_order++;
        waiting.emplace(order, std::move(connection));
        bound(waiting, order);
      }
      // What came with a connection handed back may be its next head already.
      if (guard) {
        for (auto it = waiting.begin(); it != waiting.end();) {
          it = it->second.buffer.empty() ? std::next(it) : screen(waiting, it, *guard);
        }
      }

      Clock::time_point earliest = Clock::now() + 1s;
      polled.assign(1, pollfd{wake_, POLLIN, 0});
      polled_orders.assign(1, 0);
      for (const auto& [order, connection] : waiting) {
        polled.push_back(pollfd{connection.fd, POLLIN, 0});
        polled_orders.push_back(order);
        earliest = std::min(earliest, connection.deadline);
      }
      const int ready = ::poll(polled.data(), polled.size(), milliseconds_until(earliest));
      if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(10ms);
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      for (std::size_t i = 1; ready > 0 && i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        const auto it = waiting.find(polled_orders[i]);
        if (it == waiting.end()) continue;
        if (!read_more(it->second)) {
          close_socket(it->second.fd);
          waiting.erase(it);
          continue;
        }
        if (guard) screen(waiting, it, *guard);
      }
      const auto now = Clock::now();
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->second.deadline > now) {
          ++it;
          continue;
        }
        close_socket(it->second.fd);
        it = waiting.erase(it);
      }
    }
    for (auto& [order, connection] : waiting) close_socket(connection.fd);
  }

  // Too many waiting of the kind of the one just come: the oldest of that
  // kind goes (possibly that one, if it is the only kind there).
  void bound(std::map<std::uint64_t, Connection>& waiting, std::uint64_t newest) {
    const bool trusted = waiting.at(newest).trusted;
    const std::size_t cap = waiting_cap_;
    std::size_t count = 0;
    for (const auto& [order, connection] : waiting) count += connection.trusted == trusted ? 1 : 0;
    for (auto it = waiting.begin(); count > cap && it != waiting.end();) {
      if (it->second.trusted != trusted) {
        ++it;
        continue;
      }
      close_socket(it->second.fd);
      it = waiting.erase(it);
      --count;
    }
  }

  // Reads what the socket holds; false at its end or on an error.
  static bool read_more(Connection& connection) {
    char buffer[4096];
    while (connection.buffer.size() < kMaxHeadBytes) {
      const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        if (connection.trusted && !connection.head_started) {
          // Idle until now: from its first byte the head has its deadline.
          connection.head_started = true;
          connection.deadline = Clock::now() + kHeadDeadline;
        }
        connection.buffer.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  using Waiting = std::map<std::uint64_t, Connection>;

  Waiting::iterator screen(Waiting& waiting, Waiting::iterator it, const RequestGuard& guard) {
    Connection& connection = it->second;
    const HeadScreen seen = screen_head(connection.buffer, guard);
    switch (seen.verdict) {
      case HeadScreen::Verdict::Incomplete: return std::next(it);
      case HeadScreen::Verdict::TooLarge:
        close_socket(connection.fd);
        return waiting.erase(it);
      case HeadScreen::Verdict::NoToken:
        refuse(connection);
        return waiting.erase(it);
      case HeadScreen::Verdict::Token: break;
    }
    connection.trusted = true;
    Connection taken = std::move(connection);
    const auto next = waiting.erase(it);
    if (seen.event_stream) {
      start_stream(std::move(taken));
    } else {
      queue_work(std::move(taken));
    }
    return next;
  }

  // The routes answer the head into memory (every route refuses a request
  // without the token before it runs), the answer goes out as far as the
  // socket takes it, and the connection closes.
  void refuse(Connection& connection) {
    RefusalStream stream(connection.fd, connection.buffer);
    bool closed = false;
    g_close_requested = false;
    g_refusing = true;
    server_.process_request(stream, true, closed, [](httplib::Request& request) {
      g_accepted_encodings = request.get_header_value("Accept-Encoding");
      request.headers.erase("Accept-Encoding");
    });
    g_refusing = false;
    (void)::send(connection.fd, stream.answer().data(), stream.answer().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close_socket(connection.fd);
  }

  void queue_work(Connection connection) {
    std::lock_guard lock(mutex_);
    if (stopping_) return close_socket(connection.fd);
    work_.push_back(std::move(connection));
    if (idle_workers_ == 0 && workers_.size() < kMaxWorkers) {
      workers_.emplace_back([this] { worker_loop(); });
    } else {
      work_ready_.notify_one();
    }
  }

  void worker_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      Connection connection = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      const bool keep = serve_one(connection);
      if (keep) {
        connection.head_started = !connection.buffer.empty();
        connection.deadline = Clock::now() + (connection.head_started ? kHeadDeadline : kKeepAliveIdle);
        hand_back(std::move(connection));
      } else {
        close_socket(connection.fd);
      }
      lock.lock();
    }
  }

  // Answers the one request whose head is in the buffer; true when the
  // connection stays open for another.
  bool serve_one(Connection& connection) {
    DeadlineStream stream(connection.fd, std::move(connection.buffer));
    connection.buffer.clear();
    stream.set_deadline(Clock::now() + kHeadDeadline);
    g_close_requested = false;
    bool closed = false;
    const bool last = ++connection.served >= kKeepAliveRequests;
    const bool ok = server_.process_request(stream, last, closed, [&](httplib::Request& request) {
      stream.clear_deadline();
      g_accepted_encodings = request.get_header_value("Accept-Encoding");
      request.headers.erase("Accept-Encoding");
    });
    if (!ok || closed || last || g_close_requested) return false;
    connection.buffer = stream.take_unread();
    return true;
  }

  void start_stream(Connection connection) {
    std::unique_lock lock(mutex_);
    // Threads of streams that ended are joined before another starts.
    std::erase_if(streams_, [](StreamThread& s) {
      if (!s.done->load()) return false;
      s.thread.join();
      return true;
    });
    if (stopping_) return close_socket(connection.fd);
    if (streams_.size() >= kMaxStreams) {
      // More than the route takes: a worker gives the refusal.
      lock.unlock();
      return queue_work(std::move(connection));
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    streams_.push_back(StreamThread{std::thread([this, connection = std::move(connection), done]() mutable {
                                      serve_one(connection);
                                      close_socket(connection.fd);
                                      done->store(true);
                                    }),
                                    done});
  }

  GuardedServer& server_;
  const std::size_t waiting_cap_ = waiting_cap();
  int wake_ = -1;
  std::thread handshake_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::optional<RequestGuard> guard_;
  std::deque<Connection> inbox_;
  std::deque<Connection> work_;
  std::condition_variable work_ready_;
  std::size_t idle_workers_ = 0;
  std::vector<std::thread> workers_;
  std::vector<StreamThread> streams_;
};

GuardedServer::GuardedServer() : hub_(std::make_unique<ConnectionHub>(*this)) {
  new_task_queue = [] { return new InlineQueue(); };
}

GuardedServer::~GuardedServer() { hub_->stop(); }

void GuardedServer::set_guard(const RequestGuard& guard) {
  hub_->set_guard(guard);
  // The library listens with a backlog of 5: under a flood of connections
  // the kernel would drop the page's new ones and let them retry only
  // seconds later. Listening again widens the queue.
  ::listen(svr_sock_, SOMAXCONN);
}

void GuardedServer::close_after_answer() { g_close_requested = true; }

std::string_view GuardedServer::accepted_encodings() { return g_accepted_encodings; }

bool GuardedServer::head_showed_token() { return !g_refusing; }

void GuardedServer::stop() {
  httplib::Server::stop();
  hub_->stop();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  hub_->adopt(sock);
  return true;
}

}  // namespace marlovent::host::web
