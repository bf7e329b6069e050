#include "hosts/web/connection_limits.h"

#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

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

// Every client of a loopback host has one address: the page's connections
// must not be the ones a stranger's flood pushes out.
TEST(ConnectionLimits, TrustedConnectionsKeepTheirPlacesUnderAFlood) {
  ConnectionLimits limits({.open = 8, .waiting_per_client = 2, .untrusted = 4});
  Pair page = make_pair();
  auto page_slot = limits.admit(page.server.get(), "127.0.0.1");
  page_slot.trust();
  page_slot.awaiting_head();  // idle between two of the page's calls
  EXPECT_EQ(limits.waiting_count("127.0.0.1"), 0u);

  std::vector<Pair> flood;
  std::vector<std::optional<ConnectionLimits::Slot>> flood_slots;
  flood.reserve(20);
  for (int i = 0; i < 20; ++i) {
    flood.push_back(make_pair());
    auto slot = limits.admit(flood.back().server.get(), "127.0.0.1");
    ASSERT_TRUE(slot) << i;
    slot.awaiting_head();
    flood_slots.emplace_back(std::move(slot));
    // The thread of a connection that was pushed out ends and gives its slot back.
    for (std::size_t j = 0; j < flood.size(); ++j) {
      if (flood_slots[j] && shut_down(flood[j])) flood_slots[j].reset();
    }
  }
  EXPECT_FALSE(shut_down(page));
  // Untrusted ones never hold more than their share of the places.
  EXPECT_EQ(limits.open_count(), 1u + 2u);
  std::size_t still_open = 0;
  for (const Pair& pair : flood) still_open += shut_down(pair) ? 0 : 1;
  EXPECT_EQ(still_open, 2u);
  // A new connection of the page finds a place.
  Pair fresh = make_pair();
  EXPECT_TRUE(limits.admit(fresh.server.get(), "127.0.0.1"));
}

TEST(ConnectionLimits, PlacesGoToNewConnectionsOnlyByPushingOutWaitingStrangers) {
  struct Case {
    std::string name;
    bool strangers_wait;  // or are busy with a request
    bool admitted;
  };
  const std::vector<Case> cases{{"waiting strangers make room", true, true}, {"busy ones do not", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionLimits limits({.open = 3, .waiting_per_client = 8, .untrusted = 3});
    std::vector<Pair> pairs;
    std::vector<ConnectionLimits::Slot> slots;
    for (int i = 0; i < 3; ++i) {
      pairs.push_back(make_pair());
      slots.push_back(limits.admit(pairs.back().server.get(), "x"));
      if (c.strangers_wait) slots.back().awaiting_head();
    }
    Pair next = make_pair();
    EXPECT_EQ(static_cast<bool>(limits.admit(next.server.get(), "x")), c.admitted);
    EXPECT_EQ(shut_down(pairs[0]), c.admitted) << "the oldest goes";
    EXPECT_FALSE(shut_down(pairs[1]));
  }
}

}  // namespace
}  // namespace marlovent::host::web
