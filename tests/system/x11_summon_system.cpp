// The shortcut and hook groups of the x11 backend on a real X server
// (Xvfb), driven by xdotool through XTest as a person's keys would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "platform/x11/x11_hooks.h"
#include "platform/x11/x11_shortcuts.h"
#include "support/process.h"

namespace marlovent {
namespace {

using namespace std::chrono_literals;

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(MARLOVENT_XDOTOOL)};
  for (const auto& arg : args) argv.push_back(arg);
  const auto done = test_support::run_process(argv);
  ASSERT_EQ(done.exit_code, 0) << done.err;
}

template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ready();
}

// Xvfb starts over when its last client goes; one connection held for the
// whole run keeps the server (and its keyboard state) between tests.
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

struct Presses {
  std::mutex mutex;
  std::vector<bool> seen;
  void add(bool pressed) {
    std::lock_guard lock(mutex);
    seen.push_back(pressed);
  }
  std::vector<bool> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST(X11Shortcuts, AGrabbedShortcutReportsPressAndReleaseWithAndWithoutNumLock) {
  auto shortcuts = platform::x11::X11Shortcuts::connect(std::nullopt);
  ASSERT_TRUE(shortcuts.has_value()) << shortcuts.error();
  Presses presses;
  ASSERT_TRUE((*shortcuts)->add("CommandOrControl+Alt+K", [&](bool pressed) { presses.add(pressed); }));
  xdotool({"key", "ctrl+alt+k"});
  ASSERT_TRUE(wait_until([&] { return presses.get().size() >= 2; }));
  EXPECT_EQ(presses.get(), (std::vector<bool>{true, false}));

  xdotool({"key", "Num_Lock"});
  xdotool({"key", "ctrl+alt+k"});
  xdotool({"key", "Num_Lock"});
  ASSERT_TRUE(wait_until([&] { return presses.get().size() >= 4; }));

  // Other modifiers make another chord.
  xdotool({"key", "ctrl+alt+shift+k"});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(presses.get().size(), 4u);

  ASSERT_TRUE((*shortcuts)->remove("CommandOrControl+Alt+K"));
  xdotool({"key", "ctrl+alt+k"});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(presses.get().size(), 4u);
  EXPECT_FALSE((*shortcuts)->remove("CommandOrControl+Alt+K"));
}

TEST(X11Shortcuts, AShortcutAnotherProgramHoldsIsRefused) {
  auto first = platform::x11::X11Shortcuts::connect(std::nullopt);
  auto second = platform::x11::X11Shortcuts::connect(std::nullopt);
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE((*first)->add("Super+J", [](bool) {}));
  const auto refused = (*second)->add("Super+J", [](bool) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "another program holds this shortcut");
  EXPECT_EQ((*first)->add("Super+J", [](bool) {}).error(), "shortcut already registered");
  EXPECT_FALSE((*first)->add("Ctrl+Hyper", [](bool) {}).has_value());
  // The refused grab left nothing behind: once the first lets go, it works.
  ASSERT_TRUE((*first)->remove("Super+J"));
  EXPECT_TRUE((*second)->add("Super+J", [](bool) {}).has_value());
}

// Puts the US layout back however the test ends.
struct LayoutSwitch {
  explicit LayoutSwitch(const std::vector<std::string>& args) { run(args); }
  ~LayoutSwitch() { run({"-layout", "us"}); }
  static void run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(MARLOVENT_SETXKBMAP)};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto done = test_support::run_process(argv);
    ASSERT_EQ(done.exit_code, 0) << done.err;
  }
};

// A desktop that applies the user's layout after autostart changes it
// under shortcuts already grabbed: they follow the key that now types V.
TEST(X11Shortcuts, AShortcutFollowsItsKeyToAnotherLayout) {
  auto shortcuts = platform::x11::X11Shortcuts::connect(std::nullopt);
  ASSERT_TRUE(shortcuts.has_value()) << shortcuts.error();
  Presses presses;
  ASSERT_TRUE((*shortcuts)->add("CommandOrControl+Alt+V", [&](bool pressed) { presses.add(pressed); }));
  LayoutSwitch dvorak({"-layout", "us", "-variant", "dvorak"});
  // xdotool finds each key by what it types in the layout now: V is where
  // QWERTY has its period, and QWERTY's V types K.
  ASSERT_TRUE(wait_until(
      [&] {
        xdotool({"key", "ctrl+alt+v"});
        return !presses.get().empty();
      },
      20s))
      << "Ctrl+Alt+V did nothing after the layout change";
  ASSERT_TRUE(wait_until([&] { return presses.get().size() % 2 == 0; }));
  const std::size_t seen = presses.get().size();
  xdotool({"key", "ctrl+alt+k"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(presses.get().size(), seen) << "the key where V used to be still fires the shortcut";
}

// Another program's XTEST keys are a person's (a remote desktop's keyboard
// arrives the same way); only the keys of our own batches count as ours.
TEST(X11Hooks, RawEventsReportKeysAndButtonsOfTheDesktop) {
  auto hooks = platform::x11::X11Hooks::connect(std::nullopt);
  ASSERT_TRUE(hooks.has_value()) << hooks.error();
  auto keyboard = (*hooks)->install_keyboard();
  auto mouse = (*hooks)->install_mouse();
  ASSERT_TRUE(keyboard.has_value() && mouse.has_value());

  xdotool({"key", "ctrl+f"});
  std::vector<platform::KeyEvent> keys;
  ASSERT_TRUE(wait_until([&] {
    while ((*keyboard)->step([&](const platform::KeyEvent& e) {
      keys.push_back(e);
      return false;
    })) {
    }
    return keys.size() >= 4;
  }));
  const auto f_down = std::ranges::find_if(keys, [](const auto& e) { return e.vk == platform::VK_F && e.down; });
  ASSERT_NE(f_down, keys.end());
  EXPECT_TRUE(f_down->held.ctrl);
  EXPECT_FALSE(f_down->injected);
  EXPECT_FALSE(f_down->ch.has_value());  // a chord types nothing

  xdotool({"mousemove", "120", "240", "click", "1"});
  std::vector<platform::MouseEvent> buttons;
  ASSERT_TRUE(wait_until([&] {
    while ((*mouse)->step([&](const platform::MouseEvent& e) {
      if (e.msg != platform::MouseMsg::Move) buttons.push_back(e);
    })) {
    }
    return buttons.size() >= 2;
  }));
  EXPECT_EQ(buttons[0].msg, platform::MouseMsg::LeftDown);
  EXPECT_EQ(buttons[0].pt, (platform::Point{120, 240}));
  EXPECT_TRUE(buttons[0].injected);
  EXPECT_EQ(buttons[1].msg, platform::MouseMsg::LeftUp);
}

// Raw events cannot be withheld; a chord the hook swallows is grabbed for
// as long as it is named, so no other program gets it meanwhile.
TEST(X11Hooks, SwallowedChordsAreGrabbedOnlyWhileNamed) {
  auto hooks = platform::x11::X11Hooks::connect(std::nullopt);
  auto probe = platform::x11::X11Shortcuts::connect(std::nullopt);
  ASSERT_TRUE(hooks.has_value() && probe.has_value());
  auto keyboard = (*hooks)->install_keyboard();
  ASSERT_TRUE(keyboard.has_value());
  (*keyboard)->set_swallowed_chords({platform::Chord{platform::VK_F, platform::Mods{.ctrl = true}}});
  EXPECT_EQ((*probe)->add("Ctrl+F", [](bool) {}).error(), "another program holds this shortcut");
  (*keyboard)->set_swallowed_chords({});
  EXPECT_TRUE((*probe)->add("Ctrl+F", [](bool) {}).has_value());
}

}  // namespace
}  // namespace marlovent
