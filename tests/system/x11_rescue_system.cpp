// The screen-capture group of the x11 backend on a real X server (Xvfb):
// a window of ours painted in known colours, copied by XGetImage, must equal
// what ImageMagick's import reads of the same area.
// gtest before Xlib: Xlib's macros (None, Bool) break gtest's headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <string>
#include <thread>

#include "codec/png_codec.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/process.h"

namespace marlovent {
namespace {

using namespace std::chrono_literals;

// Xvfb starts over when its last client goes; one connection held for the
// whole run keeps the server between tests.
class KeepServer : public ::testing::Environment {
 public:
  void SetUp() override { display_ = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
};

const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

// A mapped window at (40, 30), 120 × 80, in four coloured quarters.
class PaintedWindow {
 public:
  PaintedWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 40, 30, 120, 80, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    std::this_thread::sleep_for(200ms);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    const unsigned long colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0x808040};
    for (int i = 0; i < 4; ++i) {
      XSetForeground(display_, gc, colours[i]);
      XFillRectangle(display_, window_, gc, (i % 2) * 60, (i / 2) * 40, 60, 40);
    }
    XFreeGC(display_, gc);
    XSync(display_, False);
    std::this_thread::sleep_for(200ms);
  }
  ~PaintedWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST(X11ScreenCapture, CopiesTheScreenAreaAsImportReadsIt) {
  PaintedWindow painted;
  ASSERT_TRUE(painted.ok());
  auto capture = platform::x11::X11ScreenCapture::connect(std::nullopt);
  ASSERT_TRUE(capture.has_value()) << capture.error();
  // The area sticks out of the window on every side: the root shows there.
  const platform::Rect area{30, 20, 170, 120};
  auto copied = (*capture)->copy(area);
  ASSERT_TRUE(copied.has_value());
  ASSERT_EQ(copied->width, 140u);
  ASSERT_EQ(copied->height, 100u);

  const auto imported = test_support::run_process(
      {MARLOVENT_IMPORT, "-window", "root", "-crop", "140x100+30+20", "+repage", "-depth", "8", "png32:-"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  auto decoded = images::decode_png_rgba(imported.out);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->width, 140u);
  ASSERT_EQ(decoded->height, 100u);
  EXPECT_EQ(std::string(copied->pixels.begin(), copied->pixels.end()), decoded->pixels);
  // Spot checks that the window is what was copied.
  const auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * copied->width + x) * 4;
    return std::to_string(copied->pixels[i]) + "," + std::to_string(copied->pixels[i + 1]) + "," +
           std::to_string(copied->pixels[i + 2]) + "," + std::to_string(copied->pixels[i + 3]);
  };
  EXPECT_EQ(at(15, 15), "255,0,0,255");
  EXPECT_EQ(at(15 + 60, 15), "0,255,0,255");
  EXPECT_EQ(at(15, 15 + 40), "0,0,255,255");
}

TEST(X11ScreenCapture, AnAreaBeyondTheScreenIsBlackThere) {
  auto capture = platform::x11::X11ScreenCapture::connect(std::nullopt);
  ASSERT_TRUE(capture.has_value());
  auto copied = (*capture)->copy({-10, -10, 0, 0});
  ASSERT_TRUE(copied.has_value());
  std::vector<std::uint8_t> black(10 * 10 * 4, 0);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(copied->pixels, black);
  EXPECT_FALSE((*capture)->copy({0, 0, 0, 10}).has_value());
}

}  // namespace
}  // namespace marlovent
