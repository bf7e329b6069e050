/*
 * Checks the built-in window icon as raw pixels and as a PNG, and that the tray uses that same PNG
 * along with its fixed texts and two menu entries.
 */
#include "host_api/window_icon.h"

#include <gtest/gtest.h>

#include "codec/png_codec.h"
#include "setup/tray_icon.h"

namespace marlovent::host {
namespace {

std::uint8_t alpha_at(const std::string& rgba, std::uint32_t x, std::uint32_t y) {
  // Pixels lie row by row, four bytes each with alpha last: (31, 31) gives (31 * 32 + 31) * 4 + 3
  // = 4095, the final byte. The cast keeps 255 from reading as -1 where char is signed.
  return static_cast<std::uint8_t>(rgba[(y * kWindowIconSize + x) * 4 + 3]);
}

TEST(WindowIcon, IsA32By32RgbaBitmapWhosePngCarriesTheSamePixels) {
  const std::string& rgba = default_window_icon_rgba();
  // This must stop the test, because the pixel reads below index the string unchecked.
  ASSERT_EQ(rgba.size(), 4096u);
  // Rounded: the corners are clear, the middle is drawn.
  EXPECT_EQ(alpha_at(rgba, 0, 0), 0);
  EXPECT_EQ(alpha_at(rgba, 31, 31), 0);
  EXPECT_EQ(alpha_at(rgba, 16, 16), 255);

  const auto decoded = images::decode_png_rgba(default_window_icon_png());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 32u);
  EXPECT_EQ(decoded->height, 32u);
  EXPECT_EQ(decoded->pixels, rgba);
}

TEST(TrayIcon, TheSpecIsTheTablesWithTheDefaultIcon) {
  const platform::TraySpec spec = shell::tray_spec();
  EXPECT_EQ(spec.id, "marlovent");
  EXPECT_EQ(spec.tooltip, "Marlovent");
  EXPECT_FALSE(spec.menu_on_left_click);
  ASSERT_EQ(spec.items.size(), 2u);
  EXPECT_EQ(spec.items[0], (platform::TrayMenuItem{"open_marlovent", "Marloventを開く", true}));
  EXPECT_EQ(spec.items[1], (platform::TrayMenuItem{"quit_marlovent", "Marloventを終了", true}));
  EXPECT_EQ(spec.icon_png, default_window_icon_png());
}

}  // namespace
}  // namespace marlovent::host
