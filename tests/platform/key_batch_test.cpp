// A batch the input facility cuts short leaves nothing pressed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/key_batch.h"
#include "platform/sim/sim_desktop.h"

namespace marlovent::platform {
namespace {

using E = InputEvent;

constexpr Vk VK_A = vk_for_char('A');

struct Case {
  std::size_t accepted;
  // The batch that follows the cut one: the releases, latest press first.
  std::vector<InputEvent> releases;
};

TEST(SendReleasing, ReleasesWhatACutBatchPressedLatestFirst) {
  // Shift+A typed as a key, then "b" typed as a unit, all in one batch.
  const std::vector<InputEvent> batch = {E::key_down(VK_SHIFT), E::key_down(VK_A), E::key_up(VK_A),
                                         E::unit_down(u'b'),    E::unit_up(u'b'),  E::key_up(VK_SHIFT)};
  const Case cases[] = {
      {0, {}},
      {1, {E::key_up(VK_SHIFT)}},
      {2, {E::key_up(VK_A), E::key_up(VK_SHIFT)}},
      {3, {E::key_up(VK_SHIFT)}},
      {4, {E::unit_up(u'b'), E::key_up(VK_SHIFT)}},
      {5, {E::key_up(VK_SHIFT)}},
  };
  for (const Case& c : cases) {
    sim::SimDesktop desktop;
    desktop.input().accept_only(c.accepted);
    EXPECT_EQ(send_releasing(desktop.input(), batch), c.accepted);
    const auto batches = desktop.input().batches();
    if (c.releases.empty()) {
      EXPECT_EQ(batches.size(), 1u) << c.accepted;
    } else {
      ASSERT_EQ(batches.size(), 2u) << c.accepted;
      EXPECT_EQ(batches[1].events, c.releases) << c.accepted;
    }
    EXPECT_FALSE(desktop.windows().key_down(VK_SHIFT)) << c.accepted;
    EXPECT_FALSE(desktop.windows().key_down(VK_A)) << c.accepted;
  }
}

TEST(SendReleasing, AWholeBatchSendsNothingMore) {
  sim::SimDesktop desktop;
  const std::vector<InputEvent> batch = {E::key_down(VK_CONTROL), E::key_down(VK_V), E::key_up(VK_V),
                                         E::key_up(VK_CONTROL)};
  EXPECT_EQ(send_releasing(desktop.input(), batch), 4u);
  EXPECT_EQ(desktop.input().batches().size(), 1u);
}

}  // namespace
}  // namespace marlovent::platform
