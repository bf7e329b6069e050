// The keyboard hook and the key injection of the x11 backend as text
// expansion uses them, on a real X server (Xvfb) where xdotool's keys
// arrive through XTEST as a remote desktop's do: what a key types, the
// grabs of the keys the hook swallows, and typing into a GTK field of
// another process whatever the layout, Caps Lock or a held Shift.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_hooks.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_key_text.h"
#include "platform/x11/x11_shortcuts.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/x11_text_window.h"

namespace marlovent {
namespace {

using namespace std::chrono_literals;
using platform::InputEvent;
using platform::KeyEvent;
using platform::Wnd;
using platform::x11::KeyText;
using test_support::wait_until;

// Key codes of the evdev keymaps (Linux key number + 8).
constexpr std::uint32_t kA = 38, kE = 26, kQ = 24, kV = 55, kApostrophe = 48, kShift = 50, kNumLock = 77, kKeypad8 = 80;

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(MARLOVENT_XDOTOOL)};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto done = test_support::run_process(argv);
  ASSERT_EQ(done.exit_code, 0) << done.err;
}

void setxkbmap(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(MARLOVENT_SETXKBMAP)};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto done = test_support::run_process(argv);
  ASSERT_EQ(done.exit_code, 0) << done.err;
}

std::vector<InputEvent> units_of(std::u16string_view text) {
  std::vector<InputEvent> events;
  for (const char16_t unit : text) {
    events.push_back(InputEvent::unit_down(unit));
    events.push_back(InputEvent::unit_up(unit));
  }
  return events;
}

TEST(X11KeyText, FirstPrintableCharacterOfTheKeysText) {
  struct Case {
    std::string_view utf8;
    std::optional<char32_t> ch;
  } cases[] = {
      {"", std::nullopt},        {"\x1b", std::nullopt},    {"\x7f\xc2\x85" "a", U'a'},
      {"\xe3\x81\x82", U'\u3042'}, {"\xff" "a", U'\uFFFD'},  {" ", U' '},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::x11::first_printable(c.utf8), c.ch) << c.utf8;
}

TEST(X11KeyText, LevelsDeadKeysAndComposeSequences) {
  auto text = KeyText::for_layout("us", "intl", "<dead_acute> <e> : \"\xc3\xa9\" eacute\n");
  ASSERT_NE(text, nullptr) << "no keymap for us(intl)";
  EXPECT_EQ(text->press(kA), U'a');
  text->update_key(kShift, true);
  EXPECT_EQ(text->press(kA), U'A');
  text->update_key(kShift, false);

  EXPECT_EQ(text->press(kApostrophe), std::nullopt) << "a dead key types nothing";
  EXPECT_EQ(text->press(kE), U'\u00E9');
  EXPECT_EQ(text->press(kE), U'e') << "the sequence is over";

  // A sequence that comes to nothing types nothing; the next key is itself.
  EXPECT_EQ(text->press(kApostrophe), std::nullopt);
  EXPECT_EQ(text->press(kQ), std::nullopt);
  EXPECT_EQ(text->press(kQ), U'q');

  // A chord in between ends the sequence.
  EXPECT_EQ(text->press(kApostrophe), std::nullopt);
  text->reset_compose();
  EXPECT_EQ(text->press(kE), U'e');
}

TEST(X11KeyText, VirtualKeysFollowTheLayoutAndNumLock) {
  auto text = KeyText::for_layout("us,ru", "", "");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->vk(kV), platform::VK_V);
  EXPECT_EQ(text->press(kV), U'v');
  // The second layout: the key types a Cyrillic letter and is still V, so
  // Ctrl+V stays a paste.
  text->update_state(0, 0, 0, 0, 0, 1);
  EXPECT_EQ(text->press(kV), U'\u043C');
  EXPECT_EQ(text->vk(kV), platform::VK_V);
  text->update_state(0, 0, 0, 0, 0, 0);

  EXPECT_EQ(text->vk(kKeypad8), platform::VK_UP);
  EXPECT_EQ(text->press(kKeypad8), std::nullopt);
  text->update_key(kNumLock, true);
  text->update_key(kNumLock, false);
  EXPECT_EQ(text->vk(kKeypad8), std::nullopt);
  EXPECT_EQ(text->press(kKeypad8), U'8');
}

// Xvfb starts over when its last client goes; one connection held for the
// whole run keeps the server (and its keyboard state) between tests.
class KeepServer : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
};

const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

// A hook thread as the program runs one: waits, steps, keeps what it saw.
class HookThread {
 public:
  explicit HookThread(std::unique_ptr<platform::KeyboardHook> hook) : hook_(std::move(hook)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      const std::function<bool(const KeyEvent&)> handler = [this](const KeyEvent& e) {
        std::lock_guard lock(mutex_);
        seen_.push_back(e);
        return false;
      };
      while (!stop.stop_requested()) {
        hook_->wait();
        while (hook_->step(handler)) {
        }
      }
    });
  }
  ~HookThread() {
    thread_.request_stop();
    hook_->wake();
  }
  platform::KeyboardHook& hook() { return *hook_; }
  // The key presses seen so far.
  std::vector<KeyEvent> downs() {
    std::lock_guard lock(mutex_);
    std::vector<KeyEvent> out;
    for (const auto& e : seen_) {
      if (e.down) out.push_back(e);
    }
    return out;
  }
  std::string typed() {
    std::string out;
    for (const auto& e : downs()) {
      if (e.ch && !e.injected) core::append_utf8(out, *e.ch);
    }
    return out;
  }

 private:
  std::unique_ptr<platform::KeyboardHook> hook_;
  std::mutex mutex_;
  std::vector<KeyEvent> seen_;
  std::jthread thread_;
};

bool any_key_down() {
  Display* d = XOpenDisplay(nullptr);
  char keys[32] = {};
  XQueryKeymap(d, keys);
  XCloseDisplay(d);
  return std::ranges::any_of(keys, [](char byte) { return byte != 0; });
}

bool caps_locked() {
  Display* d = XOpenDisplay(nullptr);
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  return (state.locked_mods & LockMask) != 0;
}

class X11ExpansionSystem : public testing::Test {
 protected:
  void SetUp() override {
    auto hooks = platform::x11::X11Hooks::connect(std::nullopt);
    ASSERT_TRUE(hooks.has_value()) << hooks.error() << " (DISPLAY must name a running server)";
    hooks_ = std::move(*hooks);
    auto keyboard = hooks_->install_keyboard();
    ASSERT_TRUE(keyboard.has_value());
    hook_.emplace(std::move(*keyboard));
    auto input = platform::x11::X11Input::connect(std::nullopt);
    ASSERT_TRUE(input.has_value()) << input.error();
    input_ = std::move(*input);
    auto desktop = platform::x11::X11Desktop::connect(std::nullopt);
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    desktop_ = std::move(*desktop);
  }

  // The GTK field of another process, with the focus.
  test_support::TextWindow& focused_field() {
    field_.emplace(MARLOVENT_PASTE_TEXT_WINDOW, dir_.path());
    const Wnd window = field_->wait_for_window();
    EXPECT_TRUE(window) << "the text window did not come up";
    EXPECT_TRUE(wait_until([&] { return desktop_->visible(window); }));
    desktop_->set_foreground(window);
    EXPECT_TRUE(wait_until([&] { return desktop_->foreground() == window; })) << "the field has no focus";
    return *field_;
  }

  test_support::TempDir dir_;
  std::unique_ptr<platform::x11::X11Hooks> hooks_;
  std::optional<HookThread> hook_;
  std::unique_ptr<platform::x11::X11Input> input_;
  std::unique_ptr<platform::x11::X11Desktop> desktop_;
  std::optional<test_support::TextWindow> field_;
};

// Keys another program sends through XTEST are typed, as a remote
// desktop's keyboard is; only our own batches count as injected.
TEST_F(X11ExpansionSystem, OtherProgramsXTestKeysAreTypedAndOurOwnBatchesAreNot) {
  xdotool({"type", "ab"});
  ASSERT_TRUE(wait_until([&] { return hook_->downs().size() >= 2; }));
  const std::vector<InputEvent> erase = {
      InputEvent::key_down(platform::VK_BACK), InputEvent::key_up(platform::VK_BACK),
      InputEvent::key_down(platform::VK_BACK), InputEvent::key_up(platform::VK_BACK)};
  ASSERT_EQ(input_->send(erase), 4u);
  xdotool({"type", "c"});
  ASSERT_TRUE(wait_until([&] { return hook_->downs().size() >= 5; }));
  const auto downs = hook_->downs();
  ASSERT_EQ(downs.size(), 5u);
  EXPECT_EQ(hook_->typed(), "abc");
  for (const std::size_t i : {0u, 1u, 4u}) EXPECT_FALSE(downs[i].injected) << i;
  for (const std::size_t i : {2u, 3u}) EXPECT_TRUE(downs[i].injected) << i;
  EXPECT_EQ(downs[0].vk, platform::vk_for_char('a'));
  EXPECT_EQ(downs[2].vk, platform::VK_BACK);
}

TEST_F(X11ExpansionSystem, AGrabbedKeyReachesTheHookOnceAndNeverTheField) {
  auto& field = focused_field();
  const platform::Vk b = platform::vk_for_char('b');
  hook_->hook().set_swallowed_chords({platform::Chord{b, {}}});
  xdotool({"type", "--delay", "30", "abc"});
  ASSERT_TRUE(wait_until([&] { return field.text() == "ac"; })) << "field: " << field.text();
  EXPECT_EQ(hook_->typed(), "abc");

  // What is typed while the grabbed key is held still reaches the field.
  xdotool({"keydown", "b", "key", "d", "keyup", "b"});
  ASSERT_TRUE(wait_until([&] { return field.text() == "acd"; })) << "field: " << field.text();
  EXPECT_EQ(hook_->typed(), "abcbd");

  hook_->hook().set_swallowed_chords({});
  xdotool({"type", "b"});
  ASSERT_TRUE(wait_until([&] { return field.text() == "acdb"; })) << "field: " << field.text();
  EXPECT_EQ(hook_->typed(), "abcbdb");
  EXPECT_FALSE(any_key_down());
}

// The server repeats a held key without a raw event: a grabbed key's
// repeats fire the grab again and are handed over; of any other key the hook
// only learns that it was held past the repeat delay, and says so once.
TEST_F(X11ExpansionSystem, HeldKeysRepeatAsTheirGrabsSeeThemOrAreReportedUnseen) {
  auto& field = focused_field();
  hook_->hook().set_swallowed_chords({platform::Chord{platform::VK_DOWN, {}}});
  xdotool({"keydown", "Down", "sleep", "1.2", "keyup", "Down"});
  xdotool({"keydown", "a", "sleep", "1.2", "keyup", "a", "key", "b"});
  ASSERT_TRUE(wait_until([&] { return hook_->typed().ends_with("b"); }));
  std::vector<KeyEvent> down, a;
  for (const auto& e : hook_->downs()) {
    if (e.vk == platform::VK_DOWN) down.push_back(e);
    if (e.vk == platform::vk_for_char('a')) a.push_back(e);
  }
  ASSERT_GE(down.size(), 3u);
  EXPECT_FALSE(down[0].autorepeat);
  for (std::size_t i = 1; i < down.size(); ++i) {
    EXPECT_TRUE(down[i].autorepeat && !down[i].repeats_unseen) << i;
  }
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].ch, U'a');
  EXPECT_TRUE(a[1].repeats_unseen);
  EXPECT_EQ(a[1].ch, std::nullopt);
  EXPECT_TRUE(wait_until([&] { return field.text().size() > 2 && field.text().ends_with("ab"); }))
      << "field: " << field.text();
  hook_->hook().set_swallowed_chords({});
}

TEST_F(X11ExpansionSystem, ADeadKeyTypesNothingAndItsSequenceTheComposedCharacter) {
  setxkbmap({"-layout", "us", "-variant", "intl"});
  xdotool({"key", "--delay", "30", "dead_acute", "e", "x"});
  const bool arrived = wait_until([&] { return hook_->typed().size() >= 3; });
  setxkbmap({"-layout", "us"});
  ASSERT_TRUE(arrived) << hook_->typed();
  EXPECT_EQ(hook_->typed(), "\xc3\xa9x");
  EXPECT_EQ(hook_->downs().size(), 2u) << "the dead key gives no event";
}

// A layout switch while the program runs moves the keys and wipes the
// spare codes our typing had mapped: the injected V (of Ctrl+V) must be the
// key that types V now, a character typed through a spare code before must
// still arrive after, and the chords the hook withholds must be grabbed on
// their new keys.
TEST_F(X11ExpansionSystem, InjectedKeysAndSwallowedChordsFollowALayoutSwitch) {
  auto& field = focused_field();
  std::vector<InputEvent> before = {InputEvent::key_down(platform::Vk{'A'}), InputEvent::key_up(platform::Vk{'A'})};
  for (const InputEvent& e : units_of(u"\u00e9")) before.push_back(e);
  ASSERT_EQ(input_->send(before), 4u);
  ASSERT_TRUE(wait_until([&] { return field.text() == "a\u00e9"; })) << "field: " << field.text();
  hook_->hook().set_swallowed_chords({platform::Chord{platform::VK_F, platform::Mods{.ctrl = true}}});

  setxkbmap({"-layout", "us", "-variant", "dvorak"});
  std::vector<InputEvent> after = units_of(u"\u00e9");
  after.push_back(InputEvent::key_down(platform::VK_V));
  after.push_back(InputEvent::key_up(platform::VK_V));
  EXPECT_EQ(input_->send(after), 4u);
  EXPECT_TRUE(wait_until([&] { return field.text() == "a\u00e9\u00e9v"; })) << "field: " << field.text();
  // Dvorak's F is QWERTY's Y: a program that grabs it now finds it taken.
  auto probe = platform::x11::X11Shortcuts::connect(std::nullopt);
  ASSERT_TRUE(probe.has_value());
  const auto taken = [&] {
    const auto added = (*probe)->add("Ctrl+F", [](bool) {});
    if (added) (void)(*probe)->remove("Ctrl+F");
    return !added && added.error() == "another program holds this shortcut";
  };
  EXPECT_TRUE(wait_until(taken)) << "the hook's grab stayed on the old key";
  hook_->hook().set_swallowed_chords({});
  setxkbmap({"-layout", "us"});
}

TEST_F(X11ExpansionSystem, TypedTextIgnoresCapsLockAndAHeldShift) {
  auto& field = focused_field();
  xdotool({"key", "Caps_Lock"});
  xdotool({"keydown", "shift"});
  ASSERT_TRUE(caps_locked());
  const std::u16string text = u"Best regards, \u00e9t\u00e9 \U0001F600";
  EXPECT_EQ(input_->send(units_of(text)), text.size() * 2);
  const std::string expected = "Best regards, \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80";
  EXPECT_TRUE(wait_until([&] { return field.text() == expected; })) << "field: " << field.text();
  EXPECT_TRUE(caps_locked()) << "Caps Lock is locked again after the batch";
  EXPECT_FALSE(any_key_down()) << "the held Shift was let go";
  xdotool({"key", "Caps_Lock"});
  EXPECT_FALSE(caps_locked());
}

TEST_F(X11ExpansionSystem, MoreCharactersThanSpareKeyCodesArriveInOrder) {
  auto& field = focused_field();
  // Forty letters the layout lacks, more than the server has free codes.
  std::u16string text;
  for (char16_t c = u'\u03b1'; c < u'\u03b1' + 20; ++c) text.push_back(c);
  for (char16_t c = u'\u0430'; c < u'\u0430' + 20; ++c) text.push_back(c);
  EXPECT_EQ(input_->send(units_of(text)), text.size() * 2);
  std::string expected;
  for (const char16_t c : text) core::append_utf8(expected, c);
  EXPECT_TRUE(wait_until([&] { return field.text() == expected; })) << "field: " << field.text();
}

TEST_F(X11ExpansionSystem, APartialBatchReleasesEveryKeyItPressed) {
  const std::vector<InputEvent> batch = {
      InputEvent::key_down(platform::VK_SHIFT), InputEvent::unit_down(u'a'),
      InputEvent::key_down(platform::Vk{0x07}),  // no key stands for it
      InputEvent::unit_up(u'a'), InputEvent::key_up(platform::VK_SHIFT),
  };
  EXPECT_EQ(input_->send(batch), 2u);
  EXPECT_FALSE(any_key_down());
}

}  // namespace
}  // namespace marlovent
