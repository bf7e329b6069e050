// Pasting on a real X server (Xvfb): a GTK text field of another process
// is the paste target; our own window is in front when the paste starts.
// The paste hides it, brings the field's window back through the x11
// desktop, and XTest's Ctrl+V makes GTK fetch the text from our clipboard
// owner. Also the XTest guarantees: no key of a batch stays down, and a
// modifier the user holds does not reach the injected keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <array>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/paste_engine.h"
#include "core/clock.h"
#include "platform/sim/sim_desktop.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_selection.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/x11_text_window.h"

namespace marlovent {
namespace {

using namespace std::chrono_literals;
using platform::InputEvent;
using platform::Wnd;

using test_support::read_file;
using test_support::wait_until;

// The GTK text window of the tests.
class TextWindow : public test_support::TextWindow {
 public:
  explicit TextWindow(const std::filesystem::path& folder)
      : test_support::TextWindow(MARLOVENT_PASTE_TEXT_WINDOW, folder) {}
};

// Debian's xterm running `cat` without line editing, so every byte the
// terminal sends its program lands in a file at once; ended with the test.
class Terminal {
 public:
  explicit Terminal(const std::filesystem::path& folder, std::vector<std::string> options = {})
      : out_(folder / "typed") {
    std::string program = MARLOVENT_XTERM;
    std::string script = "printf %s \"$WINDOWID\" > \"$0.xid\"; stty -icanon -echo; exec cat > \"$0\"";
    std::string out = out_.string();
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-e", "/bin/sh", "-c", script, out});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Terminal() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The terminal's text area (WINDOWID); the desktop finds its top level.
  Wnd wait_for_window() {
    std::optional<std::string> xid;
    wait_until([&] { return (xid = read_file(out_.string() + ".xid")).has_value() && !xid->empty(); });
    return xid && !xid->empty() ? Wnd{std::stoull(*xid)} : Wnd{};
  }
  std::string typed() { return read_file(out_).value_or(""); }

 private:
  std::filesystem::path out_;
  pid_t pid_ = 0;
};

// Debian's GTK Emacs without any init file, on a buffer of its own, with a
// server so the test can read the buffer back; ended with the test.
class Emacs {
 public:
  explicit Emacs(const std::filesystem::path& folder) : folder_(folder) {
    std::string program = MARLOVENT_EMACS;
    const std::string lisp = "(progn (setq server-socket-dir \"" + (folder / "server").string() +
                             "\") (server-start) (switch-to-buffer \"pasted\")"
                             " (with-temp-file \"" +
                             (folder / "xid").string() + "\" (insert (frame-parameter nil 'outer-window-id))))";
    std::vector<std::string> args = {program, "-Q", "--eval", lisp};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Emacs() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Its frame's X window (outer-window-id), once the server runs.
  Wnd wait_for_window() {
    std::optional<std::string> xid;
    wait_until([&] { return (xid = read_file(folder_ / "xid")).has_value() && !xid->empty(); }, 60s);
    return xid && !xid->empty() ? Wnd{std::stoull(*xid)} : Wnd{};
  }
  // The buffer's text as Emacs prints a string ("…").
  std::string buffer() {
    const auto done = test_support::run_process(
        {MARLOVENT_EMACSCLIENT, "-s", (folder_ / "server" / "server").string(), "--eval",
         "(with-current-buffer \"pasted\" (buffer-substring-no-properties (point-min) (point-max)))"});
    return done.exit_code == 0 ? done.out : "";
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
};

// Our own main window: a plain top-level window on a connection of the
// test, hidden (unmapped) by the paste.
class OwnWindow final : public clipboard::AppWindows {
 public:
  OwnWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 500, 0, 300, 200, 0, 0, 0);
    XStoreName(display_, window_, "marlovent main");
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~OwnWindow() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Wnd wnd() const { return Wnd{window_}; }
  std::vector<Wnd> own_windows() override { return {wnd()}; }
  core::Expected<void, std::string> hide_for_paste() override {
    ++hides;
    XUnmapWindow(display_, window_);
    XSync(display_, False);
    return {};
  }
  int hides = 0;

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

// A window manager that announces itself the EWMH way is running.
bool window_manager_running() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                         0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return found;
}

class X11PasteSystem : public testing::Test {
 protected:
  void SetUp() override {
    // The same tests run once on a bare server (focus set directly) and
    // once under a window manager (activation requests through EWMH).
    if (std::getenv("MARLOVENT_EXPECT_WINDOW_MANAGER") != nullptr) {
      // openbox takes many seconds to come up on a loaded machine.
      ASSERT_TRUE(wait_until(window_manager_running, 40s)) << "no window manager came up";
    }
    auto desktop = platform::x11::X11Desktop::connect(std::nullopt);
    ASSERT_TRUE(desktop.has_value()) << desktop.error() << " (DISPLAY must name a running server)";
    desktop_ = std::move(*desktop);
    auto input = platform::x11::X11Input::connect(std::nullopt);
    ASSERT_TRUE(input.has_value()) << input.error();
    input_ = std::move(*input);
    auto clipboard = platform::x11::X11Clipboard::connect(std::nullopt);
    ASSERT_TRUE(clipboard.has_value()) << clipboard.error();
    clipboard_ = std::move(*clipboard);
  }

  test_support::TempDir dir_;
  core::RealClock clock_;
  platform::sim::SimProcesses processes_{clock_};
  std::unique_ptr<platform::x11::X11Desktop> desktop_;
  std::unique_ptr<platform::x11::X11Input> input_;
  std::unique_ptr<platform::x11::X11Clipboard> clipboard_;
};

TEST_F(X11PasteSystem, PastingPutsTheTextIntoTheFieldOfTheWindowThatWasInFront) {
  TextWindow field(dir_.path());
  const Wnd target = field.wait_for_window();
  ASSERT_TRUE(target) << "the text window did not come up";
  // Ours exists before the target takes the focus: a window manager
  // focuses a window that appears.
  OwnWindow own;
  ASSERT_TRUE(wait_until([&] { return desktop_->visible(target) && desktop_->visible(own.wnd()); }));
  (void)wait_until([&] { return desktop_->foreground() == own.wnd(); }, 500ms);
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; })) << "the field's window has no focus";

  clipboard::PasteTarget paste_target(*desktop_, processes_, *input_, clock_);
  const auto snapshot = paste_target.capture(own);
  ASSERT_EQ(snapshot.window, target);
  EXPECT_TRUE(paste_target.keyboard_accepted());

  // The user clicks into our window: it takes the focus from the field.
  desktop_->set_foreground(own.wnd());
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == own.wnd(); }));
  EXPECT_EQ(paste_target.capture(own), clipboard::PasteTargetSnapshot{}) << "our own window is never a target";
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; }));
  paste_target.capture(own);
  desktop_->set_foreground(own.wnd());
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == own.wnd(); }));

  clipboard::PasteContext context{*clipboard_, *input_, clock_, paste_target, own};
  const auto pasted = clipboard::paste_plain_text(context, "pasted through XTest", std::nullopt);
  ASSERT_TRUE(pasted) << clipboard::paste_error_message(pasted.error());
  EXPECT_EQ(own.hides, 1);
  EXPECT_EQ(desktop_->foreground(), target);
  EXPECT_TRUE(wait_until([&] { return field.text() == "pasted through XTest"; })) << "field: " << field.text();
  for (const platform::Vk key : {platform::VK_CONTROL, platform::VK_V}) EXPECT_FALSE(desktop_->key_down(key));
}

// Another application took the front after the capture: the paste has to
// ask for the switch itself, and the other field gets nothing.
TEST_F(X11PasteSystem, ATargetBehindAnotherApplicationIsBroughtForward) {
  std::filesystem::create_directories(dir_ / "target");
  std::filesystem::create_directories(dir_ / "other");
  TextWindow field(dir_ / "target");
  TextWindow other(dir_ / "other");
  const Wnd target = field.wait_for_window();
  const Wnd cover = other.wait_for_window();
  ASSERT_TRUE(target && cover);
  OwnWindow own;
  ASSERT_TRUE(wait_until([&] { return desktop_->visible(target) && desktop_->visible(cover); }));
  (void)wait_until([&] { return desktop_->visible(own.wnd()) && desktop_->foreground() == own.wnd(); }, 500ms);
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; }));

  clipboard::PasteTarget paste_target(*desktop_, processes_, *input_, clock_);
  ASSERT_EQ(paste_target.capture(own).window, target);
  desktop_->set_foreground(cover);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == cover; }));

  clipboard::PasteContext context{*clipboard_, *input_, clock_, paste_target, own};
  const auto pasted = clipboard::paste_plain_text(context, "to the window behind", std::nullopt);
  ASSERT_TRUE(pasted) << clipboard::paste_error_message(pasted.error());
  EXPECT_TRUE(wait_until([&] { return field.text() == "to the window behind"; })) << "field: " << field.text();
  EXPECT_EQ(other.text(), "");
}

// A terminal types Ctrl+V as byte 0x16; xterm pastes on Shift+Insert, and
// from the primary selection. It is known by its program, whatever class
// it was started with.
class X11PasteIntoXterm : public X11PasteSystem, public testing::WithParamInterface<std::vector<std::string>> {};

INSTANTIATE_TEST_SUITE_P(Classes, X11PasteIntoXterm,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"-name", "notes", "-class", "Notes"}));

TEST_P(X11PasteIntoXterm, PastingIntoXtermTypesTheTextNotCtrlV) {
  Terminal terminal(dir_.path(), GetParam());
  const Wnd area = terminal.wait_for_window();
  ASSERT_TRUE(area) << "xterm did not come up";
  OwnWindow own;
  ASSERT_TRUE(wait_until([&] { return desktop_->root(area) && desktop_->visible(desktop_->root(area)); }));
  const Wnd target = desktop_->root(area);
  EXPECT_EQ(desktop_->paste_keys(target), platform::PasteKeys::ShiftInsert);
  (void)wait_until([&] { return desktop_->foreground() == own.wnd(); }, 500ms);
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; })) << "xterm has no focus";

  clipboard::PasteTarget paste_target(*desktop_, processes_, *input_, clock_);
  ASSERT_EQ(paste_target.capture(own).window, target);
  desktop_->set_foreground(own.wnd());
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == own.wnd(); }));

  clipboard::PasteContext context{*clipboard_, *input_, clock_, paste_target, own};
  const auto pasted = clipboard::paste_plain_text(context, "echo pasted", std::nullopt);
  ASSERT_TRUE(pasted) << clipboard::paste_error_message(pasted.error());
  EXPECT_TRUE(wait_until([&] { return terminal.typed() == "echo pasted"; }))
      << "xterm received: " << testing::PrintToString(terminal.typed());
  for (const platform::Vk key : {platform::VK_SHIFT, platform::VK_INSERT}) EXPECT_FALSE(desktop_->key_down(key));
}

// Emacs scrolls on Ctrl+V ("End of buffer") and yanks on Shift+Insert,
// from the clipboard.
TEST_F(X11PasteSystem, PastingIntoEmacsYanksTheText) {
  Emacs emacs(dir_.path());
  const Wnd frame = emacs.wait_for_window();
  ASSERT_TRUE(frame) << "Emacs did not come up";
  OwnWindow own;
  ASSERT_TRUE(wait_until([&] { return desktop_->root(frame) && desktop_->visible(desktop_->root(frame)); }));
  const Wnd target = desktop_->root(frame);
  (void)wait_until([&] { return desktop_->foreground() == own.wnd(); }, 500ms);
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; })) << "Emacs has no focus";

  clipboard::PasteTarget paste_target(*desktop_, processes_, *input_, clock_);
  ASSERT_EQ(paste_target.capture(own).window, target);
  desktop_->set_foreground(own.wnd());
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == own.wnd(); }));

  clipboard::PasteContext context{*clipboard_, *input_, clock_, paste_target, own};
  const auto pasted = clipboard::paste_plain_text(context, "yanked from the history", std::nullopt);
  ASSERT_TRUE(pasted) << clipboard::paste_error_message(pasted.error());
  EXPECT_TRUE(wait_until([&] { return emacs.buffer() == "\"yanked from the history\"\n"; }, 10s))
      << "the Emacs buffer holds " << emacs.buffer();
}

// The user's selection (PRIMARY), which xterm pastes on Shift+Insert, is
// lent for a paste and comes back once the terminal has read it.
TEST_F(X11PasteSystem, APasteIntoXtermGivesThePrimarySelectionBack) {
  const std::filesystem::path selected = dir_ / "selected";
  std::ofstream(selected) << "what the user selected";
  // xclip serves it until another client takes the selection.
  const auto owner = test_support::run_process({MARLOVENT_XCLIP, "-selection", "primary", "-i", selected.string()});
  ASSERT_EQ(owner.exit_code, 0) << owner.err;
  const auto primary = [] {
    const auto read = test_support::run_process({MARLOVENT_XCLIP, "-selection", "primary", "-o"});
    return read.exit_code == 0 ? read.out : "";
  };
  ASSERT_TRUE(wait_until([&] { return primary() == "what the user selected"; }));

  Terminal terminal(dir_.path());
  const Wnd area = terminal.wait_for_window();
  ASSERT_TRUE(area) << "xterm did not come up";
  OwnWindow own;
  ASSERT_TRUE(wait_until([&] { return desktop_->root(area) && desktop_->visible(desktop_->root(area)); }));
  const Wnd target = desktop_->root(area);
  (void)wait_until([&] { return desktop_->foreground() == own.wnd(); }, 500ms);
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; })) << "xterm has no focus";
  clipboard::PasteTarget paste_target(*desktop_, processes_, *input_, clock_);
  ASSERT_EQ(paste_target.capture(own).window, target);
  desktop_->set_foreground(own.wnd());
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == own.wnd(); }));

  clipboard::PasteContext context{*clipboard_, *input_, clock_, paste_target, own};
  const auto pasted = clipboard::paste_plain_text(context, "echo from history", std::nullopt);
  ASSERT_TRUE(pasted) << clipboard::paste_error_message(pasted.error());
  ASSERT_TRUE(wait_until([&] { return terminal.typed() == "echo from history"; }, 5s))
      << "xterm received: " << testing::PrintToString(terminal.typed());
  // Well before the loan would run out by itself.
  EXPECT_TRUE(wait_until([&] { return primary() == "what the user selected"; }, 3s))
      << "PRIMARY holds " << testing::PrintToString(primary());
  // A middle click pastes the selection, not the history item, from now on.
  std::this_thread::sleep_for(platform::x11::SelectionOwner::kPrimaryLoan);
  EXPECT_EQ(primary(), "what the user selected");
  const auto types = test_support::run_process({MARLOVENT_XCLIP, "-selection", "primary", "-o", "-t", "TARGETS"});
  EXPECT_NE(types.out.find("UTF8_STRING"), std::string::npos) << types.out;
}

TEST_F(X11PasteSystem, NoKeyOfABatchStaysDownAndHeldModifiersAreLetGo) {
  const std::array<InputEvent, 1> ctrl_only = {InputEvent::key_down(platform::VK_CONTROL)};
  EXPECT_EQ(input_->send(ctrl_only), 1u);
  EXPECT_FALSE(desktop_->key_down(platform::VK_CONTROL)) << "released before send returned";

  // A Shift the user still holds.
  const auto held = test_support::run_process({MARLOVENT_XDOTOOL, "keydown", "shift"});
  ASSERT_EQ(held.exit_code, 0) << held.err;
  ASSERT_TRUE(desktop_->key_down(platform::VK_SHIFT));
  const std::array<InputEvent, 2> right = {InputEvent::key_down(platform::VK_RIGHT),
                                           InputEvent::key_up(platform::VK_RIGHT)};
  EXPECT_EQ(input_->send(right), 2u);
  EXPECT_FALSE(desktop_->key_down(platform::VK_SHIFT));
}

TEST_F(X11PasteSystem, UnitsTypeCharactersTheLayoutLacks) {
  TextWindow field(dir_.path());
  const Wnd target = field.wait_for_window();
  ASSERT_TRUE(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->visible(target); }));
  desktop_->set_foreground(target);
  ASSERT_TRUE(wait_until([&] { return desktop_->foreground() == target; }));

  std::vector<InputEvent> typed;
  for (const char16_t unit : std::u16string(u"aZ é日\U0001F600")) {
    typed.push_back(InputEvent::unit_down(unit));
    typed.push_back(InputEvent::unit_up(unit));
  }
  EXPECT_EQ(input_->send(typed), typed.size());
  EXPECT_TRUE(wait_until([&] { return field.text() == "aZ é日\U0001F600"; })) << "field: " << field.text();
}

}  // namespace
}  // namespace marlovent
