// The focused-field group of the x11 backend against a real GTK window on
// the accessibility bus (Xvfb, a D-Bus session, a window manager): what our
// capture reads must be what an independent AT-SPI reader sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/posix/posix_processes.h"
#include "platform/sim/sim_desktop.h"
#include "platform/x11/x11_a11y.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_hooks.h"
#include "rescue/field_capture.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Drives a script-run window through a control file and checks three readings of its focus against
// each other. The fixture starts the window, then the accessibility client, then the desktop
// connection; later steps rely on that order. Each focus change is written to the control file and
// acknowledged before the test looks for the element by name, and only then is the capture run and
// compared. The last part drains window events into one growing list and searches it by kind and
// process id.
extern char** environ;

namespace marlovent {
namespace {

using namespace std::chrono_literals;

// Polls every 50 ms and asks once more after the deadline, so a condition that turns true during
// the last sleep still counts. The callable can run many times and must tolerate that.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// A script of the system tests beside this file.
std::string system_script(std::string_view name) {
  return (std::filesystem::path(MARLOVENT_SOURCE_DIR) / "tests" / "system" / name).string();
}

// A file that cannot be opened reads as an empty string, so polling for one that does not exist
// yet just finds no match.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts a window of the test script that answers on `control`; 0 on failure.
pid_t spawn_fields_window(const std::filesystem::path& control) {
  std::vector<std::string> args{"/usr/bin/python3", system_script("rescue_fields_window.py"), control.string()};
  // The pointers refer into the strings of args, which therefore must stay alive and unchanged
  // until posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : 0;
}

class RescueFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    child_ = spawn_fields_window(control_);
    ASSERT_NE(child_, 0);
    auto started = platform::x11::X11A11y::start();
    ASSERT_TRUE(started.has_value());
    a11y_ = std::move(*started);
    ASSERT_TRUE(wait_until([&] { return a11y_->ready(); })) << "no accessibility bus";
    auto desktop = platform::x11::X11Desktop::connect(std::nullopt);
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    desktop_ = std::move(*desktop);
    std::this_thread::sleep_for(1s);  // the window maps and registers
  }
  void TearDown() override {
    // Asks the window to quit first and gives it 300 ms; SIGTERM then ends one that is still
    // running, and waitpid reaps the child so no zombie remains.
    std::ofstream(control_) << "quit";
    // After a failed spawn child_ is 0, and kill(0, ...) would signal the test's own process
    // group.
    if (child_ > 0) {
      std::this_thread::sleep_for(300ms);
      ::kill(child_, SIGTERM);
      ::waitpid(child_, nullptr, 0);
    }
  }

  void focus(const std::string& name) {
    std::ofstream(control_) << name;
    // A failed ASSERT here returns from this helper, not from the calling test, which goes on to
    // its next line.
    ASSERT_TRUE(wait_until([&] { return read_file(control_.string() + ".ack") == name; })) << name;
  }
  // The element our group reports once it carries `expected_name`.
  std::optional<platform::ElementProps> focused_named(const std::string& expected_name) {
    std::optional<platform::ElementProps> found;
    wait_until([&] {
      // Each attempt opens a new context and asks for the focus again, because the acknowledgement
      // may come before the bus reports the change. On a timeout the result stays empty.
      auto context = a11y_->open();
      if (!context) return false;
      auto props = (*context)->focused();
      if (!props || props->name != expected_name) return false;
      found = *props;
      return true;
    });
    return found;
  }
  // One entry per newline-terminated line; text after the last newline is dropped, so "a\nb\nc\n"
  // gives three entries and "a\nb\nc" gives two.
  std::vector<std::string> independent_reading() {
    const auto read = test_support::run_process({"/usr/bin/python3", system_script("rescue_focused_reader.py")});
    std::vector<std::string> lines;
    std::string line;
    for (char c : read.out) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  rescue::WorkSnapshotCaptureResult capture() {
    platform::Platform platform = sim_.platform();
    // Clock, desktop, processes and accessibility are the real ones; everything else comes from
    // the simulator, so the capture is handed no real clipboard or input.
    platform::Platform real{.clock = clock_,
                            .clipboard = platform.clipboard,
                            .desktop = *desktop_,
                            .input = platform.input,
                            .hooks = platform.hooks,
                            .processes = processes_,
                            .shell = platform.shell,
                            .autostart = platform.autostart,
                            .drag = platform.drag,
                            .shortcuts = platform.shortcuts,
                            .tray = platform.tray,
                            .updater = platform.updater,
                            .a11y = *a11y_,
                            .screen = platform.screen,
                            .ocr = platform.ocr};
    return rescue::capture_focused_element_text(real);
  }

  test_support::TempDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  std::filesystem::path control_ = dir_ / "control";
  pid_t child_ = 0;
  std::unique_ptr<platform::x11::X11A11y> a11y_;
  std::unique_ptr<platform::x11::X11Desktop> desktop_;
  platform::sim::SimDesktop sim_;
  core::RealClock clock_;
  platform::posix::PosixProcesses processes_;
};

TEST_F(RescueFieldsTest, ReadsTheFocusedFieldsAsAtSpiShowsThem) {
  // The entry holds the focus when the window opens, before our listener
  // may have been there: the text view first, then back.
  focus("view");
  ASSERT_TRUE(focused_named("Body").has_value());
  EXPECT_EQ(capture().content, "First line of the body\nsecond line of the body");

  focus("entry");
  auto entry = focused_named("Subject");
  ASSERT_TRUE(entry.has_value());
  EXPECT_FALSE(entry->is_password);
  // Ties the element to the spawned process, so a field of the same name in another program would
  // not pass.
  EXPECT_EQ(entry->pid, static_cast<std::uint32_t>(child_));
  const auto reading = independent_reading();
  ASSERT_EQ(reading.size(), 3u);
  const auto captured = capture();
  EXPECT_EQ(captured.failure_reason, std::nullopt);
  EXPECT_TRUE(captured.captured);
  EXPECT_EQ(captured.content, reading[2]);
  // The reader's first two lines joined with " / " form the hint; its third line is the content.
  EXPECT_EQ(captured.field_hint, reading[0] + " / " + reading[1]);
  EXPECT_EQ(captured.window_title, "Rescue fields");

  // Moving the focus inside the window reaches the win-event hook.
  auto hooks = platform::x11::X11Hooks::connect(std::nullopt);
  ASSERT_TRUE(hooks.has_value());
  (*hooks)->set_focus_source(a11y_.get());
  // Installed before the focus moves to the password field, so that the change happens while the
  // hook is listening.
  auto events = (*hooks)->install_win_events();
  ASSERT_TRUE(events.has_value());
  std::vector<platform::WinEvent> seen;
  const std::function<void(const platform::WinEvent&)> collect = [&](const platform::WinEvent& e) {
    seen.push_back(e);
  };

  focus("password");
  EXPECT_TRUE(wait_until([&] {
    // Empties the queue on each poll; collect does the work, so the loop body stays empty.
    while ((*events)->step(collect)) {
    }
    return std::ranges::any_of(seen, [&](const platform::WinEvent& e) {
      return e.kind == platform::WinEvent::Kind::Focus && e.pid == static_cast<std::uint32_t>(child_);
    });
  }));
  auto password = focused_named("Password");
  ASSERT_TRUE(password.has_value());
  EXPECT_TRUE(password->is_password);
  const auto refused = capture();
  // The refusal must carry its reason and no content at all, not even an empty string.
  EXPECT_EQ(refused.failure_reason, "password_field");
  EXPECT_EQ(refused.content, std::nullopt);

  // Another window in front is a foreground change of that window's process.
  const pid_t other = spawn_fields_window(dir_ / "other-control");
  ASSERT_NE(other, 0);
  EXPECT_TRUE(wait_until([&] {
    while ((*events)->step(collect)) {
    }
    return std::ranges::any_of(seen, [&](const platform::WinEvent& e) {
      return e.kind == platform::WinEvent::Kind::Foreground && e.pid == static_cast<std::uint32_t>(other);
    });
  }));
  ::kill(other, SIGTERM);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace marlovent
