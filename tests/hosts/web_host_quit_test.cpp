// Quitting the web host from its tray while pages hold event streams: the
// run returns the loop's code, every stream gets its end, and a thread that
// setup started (as the app's watchers and hooks are) may keep using the
// host after the run, as it does until the process ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/unique_fd.h"
#include "hosts/web/web_host.h"
#include "platform/sim/sim_desktop.h"
#include "support/temp_dir.h"

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;

constexpr int kStreams = 4;
constexpr int kRuns = 3;

core::UniqueFd connect_to(int port) {
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return core::UniqueFd();
  return fd;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// What the server sends until it closes the connection (or, as a guard
// against a hang, a generous while passes).
std::string read_until_close(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Up to the end of the answer's head.
std::string read_head(int fd) {
  std::string out;
  char byte;
  while (out.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0 || ::recv(fd, &byte, 1, 0) <= 0) break;
    out.push_back(byte);
  }
  return out;
}

// One program's desktop and commands: each run makes its own tray.
struct Program {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  std::shared_ptr<core::StateRegistry> registry = std::make_shared<core::StateRegistry>();
  commands::Dispatcher dispatcher{commands::build_command_table(sim.platform()), registry};
};

TEST(WebHostQuit, QuittingWithOpenStreamsEndsThemAndLeavesTheHostUsableToItsThreads) {
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto program = std::make_unique<Program>();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* url_in = ::fdopen(fds[0], "r");
    std::FILE* url_out = ::fdopen(fds[1], "w");

    std::atomic<Host*> host{nullptr};
    std::atomic<bool> stop_watcher{false};
    std::atomic<int> watcher_calls{0};
    std::thread watcher;
    std::promise<int> code;
    auto code_future = code.get_future();
    std::thread runner([&] {
      WebHostOptions options{.data_dir = program->dir.path(), .port = 0, .url_out = url_out};
      code.set_value(run_web_host(options, program->sim, program->dispatcher, program->registry,
                                  [&](Host& h, Bridge&) -> core::Expected<void, std::string> {
                                    host = &h;
                                    platform::TraySpec spec;
                                    spec.id = "main";
                                    spec.items = {{"quit", "Quit", true}};
                                    if (auto made = h.tray().create(
                                            spec, [&h](std::string_view) { h.request_exit(0); }, {});
                                        !made) {
                                      return std::unexpected(made.error());
                                    }
                                    // Polls the host as the app's watchers do,
                                    // until the process would end.
                                    watcher = std::thread([&h, &stop_watcher, &watcher_calls] {
                                      while (!stop_watcher) {
                                        (void)h.window("main");
                                        (void)h.run_on_main([] {});
                                        ++watcher_calls;
                                        std::this_thread::sleep_for(1ms);
                                      }
                                    });
                                    return {};
                                  }));
    });

    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, url_in), nullptr);
    std::smatch m;
    const std::string url(line);
    ASSERT_TRUE(std::regex_search(url, m, std::regex(R"(:(\d+)/\?t=([0-9a-f]+))")));
    const int port = std::stoi(m[1].str());
    const std::string host_header = "127.0.0.1:" + std::to_string(port);
    std::string cookie;
    {
      auto fd = connect_to(port);
      send_all(fd.get(), "GET /?t=" + m[2].str() + " HTTP/1.1\r\nHost: " + host_header +
                             "\r\nConnection: close\r\n\r\n");
      const std::string answer = read_until_close(fd.get());
      std::smatch c;
      ASSERT_TRUE(std::regex_search(answer, c, std::regex(R"(Set-Cookie: ([^;\r\n]+))"))) << answer;
      cookie = c[1].str();
    }

    std::vector<core::UniqueFd> streams;
    for (int i = 0; i < kStreams; ++i) {
      auto fd = connect_to(port);
      ASSERT_GE(fd.get(), 0);
      send_all(fd.get(), "GET /events?wid=desktop HTTP/1.1\r\nHost: " + host_header + "\r\nCookie: " + cookie +
                             "\r\n\r\n");
      ASSERT_TRUE(read_head(fd.get()).starts_with("HTTP/1.1 200")) << "stream " << i;
      streams.push_back(std::move(fd));
    }

    const std::string body = R"({"item":"quit"})";
    auto quit = connect_to(port);
    send_all(quit.get(), "POST /desktop/tray HTTP/1.1\r\nHost: " + host_header + "\r\nOrigin: http://" + host_header +
                             "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_NE(read_until_close(quit.get()).find("200 OK"), std::string::npos);

    runner.join();
    EXPECT_EQ(code_future.get(), 0);
    for (auto& stream : streams) {
      // The stream's last chunk: it was ended, not cut off.
      EXPECT_TRUE(read_until_close(stream.get()).ends_with("0\r\n\r\n"));
    }

    // The run is over, yet the process has not ended: the host still
    // answers, refusing new work for its stopped loop.
    const int calls = watcher_calls.load();
    ASSERT_NE(host.load(), nullptr);
    EXPECT_FALSE(host.load()->run_on_main([] {}));
    EXPECT_NE(host.load()->window("main"), nullptr);
    while (watcher_calls.load() < calls + 3) std::this_thread::sleep_for(1ms);
    stop_watcher = true;
    watcher.join();
    std::fclose(url_in);
    std::fclose(url_out);
  }
}

}  // namespace
}  // namespace marlovent::host::web
