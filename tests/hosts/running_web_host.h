/*
 * Runs the host's blocking main call on a second thread and drives it from the test's thread
 * through real connections. Startup hands over in two steps: the setup callback publishes the host
 * and the main window's id, then the address line comes through a pipe and yields port and token.
 * Tests then build requests from post_head and ipc_body and send them with exchange or post, or
 * hold a connection themselves through connect_raw. TearDown asks the host to exit and joins its
 * thread before the pipe is closed.
 */
#pragma once

// The whole web host (its HTTP side, over the sim desktop) on a free
// loopback port, and a client on raw sockets: requests go out byte for byte
// as written, answers come back as sent. SetUp has traded the printed token
// for the cookie.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/unique_fd.h"
#include "hosts/web/web_desktop.h"
#include "hosts/web/web_host.h"
#include "platform/sim/sim_desktop.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace marlovent::host::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RunningWebHost : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    url_in_ = ::fdopen(fds[0], "r");
    url_out_ = ::fdopen(fds[1], "w");
    std::promise<std::string> wid_promise;
    auto wid_future = wid_promise.get_future();
    // A promise can only be moved, so the thread's closure owns it; the closure is mutable because
    // set_value changes it. The inner callback may refer to it, since the closure outlives
    // run_web_host.
    runner_ = std::thread([this, p = std::move(wid_promise)]() mutable {
      web::WebHostOptions options{.data_dir = dir_.path(), .port = 0, .url_out = url_out_};
      web::run_web_host(options, sim_, dispatcher_, registry_, [this, &p](Host& host, Bridge&) -> core::Expected<void, std::string> {
        // Written on the runner thread, before set_value. The test thread reads it after the
        // future's get, which orders the two accesses without a lock.
        host_ = &host;
        p.set_value(dynamic_cast<web::WebDesktop&>(host).record("main")->wid);
        return {};
      });
    });
    // Blocks until the callback has run. If run_web_host returns without calling it, the promise
    // dies unset and get throws instead of waiting forever.
    wid_ = wid_future.get();
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, url_in_), nullptr);
    std::smatch m;
    const std::string url(line);
    // The colon must be followed by digits and "/?t=", so the one after a scheme does not match:
    // ":43123/?t=ab12" gives port 43123 and token ab12.
    ASSERT_TRUE(std::regex_search(url, m, std::regex(R"(:(\d+)/\?t=([0-9a-f]+))")));
    port_ = std::stoi(m[1].str());
    const std::string answer = exchange("GET /?t=" + m[2].str() + " HTTP/1.1\r\nHost: " + host_header() +
                                        "\r\nConnection: close\r\n\r\n");
    std::smatch c;
    // Stops at the first semicolon, leaving the bare name=value pair that a Cookie header takes,
    // without Path and the other attributes.
    ASSERT_TRUE(std::regex_search(answer, c, std::regex(R"(Set-Cookie: ([^;\r\n]+))"))) << answer;
    cookie_ = c[1].str();
  }

  void TearDown() override {
    if (host_) host_->request_exit(0);
    runner_.join();
    std::fclose(url_in_);
    std::fclose(url_out_);
  }

  std::string host_header() const { return "127.0.0.1:" + std::to_string(port_); }

  core::UniqueFd connect_raw() const {
    core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return core::UniqueFd();
    return fd;
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return; otherwise SIGPIPE would end the test program.
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Everything the server sends until it closes or `limit` passes.
  static std::string read_until_close(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto end = Clock::now() + limit;
    char buffer[4096];
    while (true) {
      // The limit covers the whole read, not each wait, so a server that trickles bytes cannot
      // stretch it. Running out of time looks the same to the caller as a close.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  // The status line and headers of an answer that may stay open.
  static std::string read_head(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto end = Clock::now() + limit;
    char byte;
    // Reads one byte at a time so that nothing past the blank line is taken; the body or the first
    // events stay in the socket for the next read.
    while (out.find("\r\n\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || ::recv(fd, &byte, 1, 0) <= 0) break;
      out.push_back(byte);
    }
    return out;
  }

  std::string exchange(std::string_view request, std::chrono::milliseconds limit = 5s) const {
    auto fd = connect_raw();
    if (fd.get() < 0) return "";
    send_all(fd.get(), request);
    return read_until_close(fd.get(), limit);
  }

  // The head of a POST the page would send, without its body.
  std::string post_head(std::string_view path, std::string_view extra = "") const {
    // Ends after a complete header line but without the blank line: extra has to bring the
    // remaining headers and the closing empty line, as post does.
    return std::string("POST ") + std::string(path) + " HTTP/1.1\r\nHost: " + host_header() + "\r\nOrigin: http://" +
           host_header() + "\r\nCookie: " + cookie_ + "\r\nContent-Type: application/json\r\nConnection: close\r\n" +
           std::string(extra);
  }

  std::string ipc_body(std::string_view args = "{}") const {
    // The args text is pasted in as it stands, so a test can send any JSON, however deep. The
    // command does not exist, so a healthy host answers with ok false.
    return "{\"id\":1,\"cmd\":\"no_such_command\",\"wid\":\"" + wid_ + "\",\"args\":" + std::string(args) + "}";
  }

  std::string post(std::string_view path, const std::string& body, std::chrono::milliseconds limit = 5s) const {
    return exchange(post_head(path, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body, limit);
  }

  // The page's ordinary call: answered, with its id. The wait ends with the
  // answer; its limit is only the ceiling for a busy machine.
  void expect_normal_call_answered() const {
    const std::string answer = post("/ipc", ipc_body(), test_support::kPatience);
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"id\":1,\"ok\":false"), std::string::npos) << answer;
  }

  test_support::TempDir dir_;
  platform::sim::SimDesktop sim_;
  std::shared_ptr<core::StateRegistry> registry_ = std::make_shared<core::StateRegistry>();
  // Built from sim_ and registry_, so it must stay declared after both.
  commands::Dispatcher dispatcher_{commands::build_command_table(sim_.platform()), registry_};
  std::FILE* url_in_ = nullptr;
  std::FILE* url_out_ = nullptr;
  std::thread runner_;
  Host* host_ = nullptr;
  std::string wid_;
  int port_ = 0;
  std::string cookie_;
};

}  // namespace marlovent::host::testing
