// The wayland backend's readings of what sway and the compositor hand it:
// the focused window in trees a real sway answered with, and the pixels of
// the compositor's shared-memory formats.
#include <gtest/gtest.h>

#include "platform/wayland/sway_windows.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "support/fixtures.h"

namespace marlovent::platform::wayland {
namespace {

// Recorded from sway 1.7 with foot (Wayland) on the left and xterm
// (XWayland) on the right of one workspace, then an empty workspace.
TEST(SwayTree, TheFocusedWindowIsFoundWithItsContentAreaAndTheNameTheWindowListUses) {
  struct Case {
    const char* file;
    Rect content;
    const char* app_id;
    const char* title;
  };
  // The content lies inside the border, below the title bar.
  for (const Case& c : {Case{"sway_trees/wayland_focused.json", Rect{2, 25, 638, 798}, "foot", "ocr probe"},
                        Case{"sway_trees/xwayland_focused.json", Rect{642, 25, 1278, 798}, "XTerm", "xterm probe"}}) {
    const auto window = focused_window_in(test_support::load_json_fixture(c.file));
    ASSERT_TRUE(window.has_value()) << c.file;
    EXPECT_EQ(window->content, c.content) << c.file;
    EXPECT_EQ(window->app_id, c.app_id) << c.file;
    EXPECT_EQ(window->title, c.title) << c.file;
    EXPECT_NE(window->pid, 0u) << c.file;
  }
}

TEST(SwayTree, AFocusedWorkspaceWithoutWindowsHasNoFocusedWindow) {
  EXPECT_FALSE(focused_window_in(test_support::load_json_fixture("sway_trees/empty_workspace.json")).has_value());
  EXPECT_FALSE(focused_window_in(core::Json::object()).has_value());
  EXPECT_FALSE(focused_window_in(core::Json::parse(R"({"nodes": [{"focused": true, "type": "con"}]})")).has_value());
}

TEST(ShmPixels, EachThirtyTwoBitFormatBecomesOpaqueRgbaTopDown) {
  // Two rows of one pixel each (red over blue), rows padded to 8 bytes, in
  // memory order as the compositor writes them.
  struct Case {
    std::uint32_t format;
    std::array<std::uint8_t, 16> memory;
  };
  const std::vector<std::uint8_t> red_over_blue{255, 0, 0, 255, 0, 0, 255, 255};
  for (const Case& c : {Case{0 /* ARGB8888 */, {0, 0, 255, 128, 9, 9, 9, 9, 255, 0, 0, 128, 9, 9, 9, 9}},
                        Case{1 /* XRGB8888 */, {0, 0, 255, 7, 9, 9, 9, 9, 255, 0, 0, 7, 9, 9, 9, 9}},
                        Case{0x34324241 /* ABGR8888 */, {255, 0, 0, 1, 9, 9, 9, 9, 0, 0, 255, 1, 9, 9, 9, 9}},
                        Case{0x34324258 /* XBGR8888 */, {255, 0, 0, 0, 9, 9, 9, 9, 0, 0, 255, 0, 9, 9, 9, 9}}}) {
    const auto image = rgba_from_shm(c.memory.data(), c.format, 1, 2, 8, false);
    ASSERT_TRUE(image.has_value()) << c.format;
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, red_over_blue) << c.format;
  }
}

TEST(ShmPixels, AFrameTheCompositorWroteBottomUpIsTurnedTheRightWayUp) {
  const std::array<std::uint8_t, 8> memory{0, 0, 255, 0, 255, 0, 0, 0};  // XRGB: red row, then blue row
  const auto image = rgba_from_shm(memory.data(), 1, 1, 2, 4, true);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST(ShmPixels, AnotherFormatOrAStrideShorterThanARowIsRefused) {
  const std::array<std::uint8_t, 8> memory{};
  EXPECT_FALSE(rgba_from_shm(memory.data(), 0x36314752 /* RGB565 */, 1, 2, 4, false).has_value());
  EXPECT_FALSE(rgba_from_shm(memory.data(), 1, 2, 1, 4, false).has_value());
  EXPECT_FALSE(rgba_from_shm(nullptr, 1, 1, 1, 4, false).has_value());
}

}  // namespace
}  // namespace marlovent::platform::wayland
