// The web host under hostile clients on raw sockets: each attack is bounded
// in count and time, and afterwards (or during it) the page's ordinary call
// is still answered within a second.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/unique_fd.h"
#include "hosts/running_web_host.h"

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;
using testing::Clock;

class WebHostAbuse : public testing::RunningWebHost {
 protected:
  // One call of the page on a connection it keeps open: the answer's body, or
  // empty when the connection was cut.
  std::string call_on(int fd, const std::string& body) const {
    std::string head = post_head("/ipc", "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    head.replace(head.find("Connection: close\r\n"), 19, "");
    if (!send_all(fd, head + body)) return "";
    const std::string answer = read_head(fd, 5s);
    const auto length_at = answer.find("Content-Length: ");
    if (!answer.starts_with("HTTP/1.1 200") || length_at == std::string::npos) return "";
    std::size_t left = std::stoul(answer.substr(length_at + 16));
    std::string out;
    char buffer[4096];
    while (left > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::recv(fd, buffer, std::min(left, sizeof buffer), 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
      left -= static_cast<std::size_t>(got);
    }
    return out;
  }
};

TEST_F(WebHostAbuse, DeepJsonIsRefusedAndTheHostLives) {
  const std::size_t depth = 100'000;
  const std::string args = std::string(depth, '[') + std::string(depth, ']');
  const std::string answer = post("/ipc", ipc_body(args));
  EXPECT_NE(answer.find("nested deeper than 512 levels"), std::string::npos) << answer.substr(0, 300);
  expect_normal_call_answered();
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void append_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A gzip member holding `data` in one stored block (no compression needed).
std::string gzip_stored(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out.push_back('\x01');
  append_le(out, static_cast<std::uint32_t>(data.size()), 2);
  append_le(out, static_cast<std::uint32_t>(~data.size() & 0xFFFF), 2);
  out.append(data);
  append_le(out, crc32(data), 4);
  append_le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

TEST_F(WebHostAbuse, CompressedBodiesAreRefusedUnread) {
  const std::string body = gzip_stored(ipc_body());
  const std::string answer =
      exchange(post_head("/ipc", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n") +
               body);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 415")) << answer;
  expect_normal_call_answered();
}

TEST_F(WebHostAbuse, ChunkedBodiesStopAtTheBodyLimit) {
  auto fd = connect_raw();
  ASSERT_GE(fd.get(), 0);
  ASSERT_TRUE(send_all(fd.get(), post_head("/ipc", "Transfer-Encoding: chunked\r\n\r\n")));
  // Up to 200 chunks of 1 MiB, far past the 64 MiB limit and past what the
  // loopback socket buffers can hold: the server stops reading (the send
  // fails or stalls) or answers before the last one.
  const std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
  int sent = 0;
  for (; sent < 200; ++sent) {
    // An answer before the end: the server stopped reading.
    pollfd in{fd.get(), POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) break;
    pollfd out{fd.get(), POLLOUT, 0};
    if (::poll(&out, 1, 2000) <= 0 || !send_all(fd.get(), chunk)) break;
  }
  EXPECT_LT(sent, 200);
  if (sent == 200) send_all(fd.get(), "0\r\n\r\n");
  const std::string answer = read_until_close(fd.get(), 5s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
  expect_normal_call_answered();
}

TEST_F(WebHostAbuse, AChunkedBodyUnderTheLimitIsServed) {
  const std::string body = ipc_body();
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  const std::string answer = exchange(post_head("/ipc", "Transfer-Encoding: chunked\r\n\r\n") + size + "\r\n" +
                                      body + "\r\n0\r\n\r\n");
  EXPECT_NE(answer.find("{\"id\":1,\"ok\":false"), std::string::npos) << answer;
}

TEST_F(WebHostAbuse, TricklingHeadsNeitherStarveThePageNorStayOpen) {
  // 100 connections without the token, each sending a byte now and then.
  std::vector<core::UniqueFd> slow;
  for (int i = 0; i < 100; ++i) {
    auto fd = connect_raw();
    ASSERT_GE(fd.get(), 0);
    send_all(fd.get(), "G");
    slow.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(200ms);
  expect_normal_call_answered();
  // Answered while they still trickle: the call did not wait for the head
  // deadline to cut them all.
  std::size_t still_open = 0;
  for (const auto& fd : slow) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) ++still_open;
  }
  EXPECT_GT(still_open, 0u);
  // Past the head deadline every one of them is closed.
  const auto end = Clock::now() + test_support::kPatience;
  std::size_t open = slow.size();
  while (open > 0 && Clock::now() < end) {
    open = 0;
    for (auto& fd : slow) {
      if (fd.get() < 0) continue;
      pollfd p{fd.get(), POLLIN, 0};
      char byte;
      if (::poll(&p, 1, 0) > 0 && ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) <= 0) {
        fd.reset();
        continue;
      }
      if (!send_all(fd.get(), "E")) {
        fd.reset();
        continue;
      }
      ++open;
    }
    std::this_thread::sleep_for(1s);
  }
  EXPECT_EQ(open, 0u);
  expect_normal_call_answered();
}

TEST_F(WebHostAbuse, ConnectionsWithoutTheTokenTakeNoPlaceOfThePages) {
  // The page's browser keeps its connections open between calls.
  std::vector<core::UniqueFd> page;
  for (int i = 0; i < 6; ++i) {
    page.push_back(connect_raw());
    ASSERT_NE(call_on(page.back().get(), ipc_body()), "") << i;
  }
  // From the same address, as every local client is: connections that never
  // send a head, and ones refused for want of the token, ten at a time, while
  // the page goes on calling on each of its connections.
  std::vector<core::UniqueFd> strangers;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 10; ++i) {
      strangers.push_back(connect_raw());
      ASSERT_GE(strangers.back().get(), 0);
      if (i % 2 == 0) {
        send_all(strangers.back().get(), "GET /desktop HTTP/1.1\r\nHost: " + host_header() + "\r\n\r\n");
      }
    }
    for (std::size_t i = 0; i < page.size(); ++i) {
      EXPECT_NE(call_on(page[i].get(), ipc_body()), "") << "round " << round << ": the page's connection " << i << " was cut";
    }
  }
  expect_normal_call_answered();
  // A refused one is closed right after its answer.
  auto refused = connect_raw();
  send_all(refused.get(), "GET /desktop HTTP/1.1\r\nHost: " + host_header() + "\r\n\r\n");
  const std::string answer = read_until_close(refused.get(), 5s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer.substr(0, 80);
  char byte;
  EXPECT_EQ(::recv(refused.get(), &byte, 1, MSG_DONTWAIT), 0) << "still open";
}

TEST_F(WebHostAbuse, EventStreamsAreCappedAndHoldNoRequestWorker) {
  std::vector<core::UniqueFd> streams;
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 48; ++i) {
    auto fd = connect_raw();
    ASSERT_GE(fd.get(), 0);
    send_all(fd.get(), "GET /events?wid=desktop HTTP/1.1\r\nHost: " + host_header() + "\r\nCookie: " + cookie_ +
                           "\r\n\r\n");
    const std::string head = read_head(fd.get(), test_support::kPatience);
    if (head.starts_with("HTTP/1.1 200")) ++accepted;
    if (head.starts_with("HTTP/1.1 503")) ++refused;
    streams.push_back(std::move(fd));
  }
  EXPECT_LE(accepted, 16);
  EXPECT_GE(accepted, 1);
  EXPECT_EQ(accepted + refused, 48);
  expect_normal_call_answered();
}

}  // namespace
}  // namespace marlovent::host::web
