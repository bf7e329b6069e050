#include "hosts/web/connection_limits.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "core/unique_fd.h"

namespace marlovent::host::web {
namespace {

// Both ends of a connected socket pair: the server's end is what the limits
// see; the other end tells whether it was shut down.
struct Pair {
  core::UniqueFd server;
  core::UniqueFd client;
};

Pair make_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

bool shut_down(const Pair& pair) {
  pollfd p{pair.client.get(), POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 0) > 0 && ::recv(pair.client.get(), &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(ConnectionLimits, ANewWaitingConnectionPushesOutTheClientsOldest) {
  ConnectionLimits limits({.open = 8, .waiting_per_client = 2});
  Pair a = make_pair(), b = make_pair(), c = make_pair(), other = make_pair();
  auto slot_a = limits.admit(a.server.get(), "1.1.1.1");
  auto slot_b = limits.admit(b.server.get(), "1.1.1.1");
  auto slot_c = limits.admit(c.server.get(), "1.1.1.1");
  auto slot_other = limits.admit(other.server.get(), "2.2.2.2");
  slot_other.awaiting_head();
  slot_a.awaiting_head();
  slot_b.awaiting_head();
  EXPECT_FALSE(shut_down(a));
  slot_c.awaiting_head();
  EXPECT_TRUE(shut_down(a));
  EXPECT_FALSE(shut_down(b));
  EXPECT_FALSE(shut_down(c));
  EXPECT_FALSE(shut_down(other)) << "another client's connection stays";
  EXPECT_EQ(limits.waiting_count("1.1.1.1"), 2u);
  // A connection whose head was read no longer counts as waiting.
  slot_b.head_read();
  EXPECT_EQ(limits.waiting_count("1.1.1.1"), 1u);
}

TEST(ConnectionLimits, OpenConnectionsAreCappedAndFreedWithTheirSlots) {
  ConnectionLimits limits({.open = 2, .waiting_per_client = 2});
  Pair a = make_pair(), b = make_pair(), c = make_pair();
  {
    auto slot_a = limits.admit(a.server.get(), "x");
    auto slot_b = limits.admit(b.server.get(), "x");
    EXPECT_FALSE(limits.admit(c.server.get(), "x"));
    EXPECT_EQ(limits.open_count(), 2u);
    slot_a.awaiting_head();
  }
  EXPECT_EQ(limits.open_count(), 0u);
  EXPECT_EQ(limits.waiting_count("x"), 0u);
  EXPECT_TRUE(limits.admit(c.server.get(), "x"));
}

}  // namespace
}  // namespace marlovent::host::web
