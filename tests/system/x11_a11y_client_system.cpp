// The focused-field group the program uses beside its GTK host: the
// client asks the reader child (the reader program, or the program itself
// with the reader switch where the reader is missing) about a GTK window
// of another process (Xvfb, a D-Bus session, a window manager).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/x11/x11_a11y_client.h"
#include "support/temp_dir.h"

extern char** environ;

namespace marlovent {
namespace {

using namespace std::chrono_literals;

template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ReaderRun {
  const char* name;
  platform::x11::X11A11yClient::Options options;
};
void PrintTo(const ReaderRun& run, std::ostream* out) { *out << run.name; }

class A11yClientTest : public ::testing::TestWithParam<ReaderRun> {
 protected:
  void SetUp() override {
    std::vector<std::string> args{"/usr/bin/python3",
                                  (std::filesystem::path(MARLOVENT_SOURCE_DIR) / "tests/system/rescue_fields_window.py")
                                      .string(),
                                  control_.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&window_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    client_.start_reader();
    ASSERT_TRUE(wait_until([&] { return client_.open().has_value(); })) << "the reader never reached the bus";
    std::this_thread::sleep_for(1s);  // the window maps and registers
  }
  void TearDown() override {
    std::ofstream(control_) << "quit";
    if (window_ > 0) {
      std::this_thread::sleep_for(300ms);
      ::kill(window_, SIGTERM);
      ::waitpid(window_, nullptr, 0);
    }
  }

  void focus(const std::string& name) {
    std::ofstream(control_) << name;
    ASSERT_TRUE(wait_until([&] { return read_file(control_.string() + ".ack") == name; })) << name;
  }
  // The focused element once it carries `name`, and the text its context reads.
  std::optional<std::pair<platform::ElementProps, std::optional<std::string>>> focused_named(const std::string& name) {
    std::optional<std::pair<platform::ElementProps, std::optional<std::string>>> found;
    wait_until([&] {
      auto context = client_.open();
      if (!context) return false;
      auto props = (*context)->focused();
      if (!props || props->name != name) return false;
      found.emplace(*props, (*context)->document_text(1000));
      return true;
    });
    return found;
  }

  test_support::TempDir dir_;
  std::filesystem::path control_ = dir_ / "control";
  pid_t window_ = 0;
  platform::x11::X11A11yClient client_{GetParam().options};
};

TEST_P(A11yClientTest, ReportsTheFocusedFieldsOfAGtkWindowThroughTheChild) {
  // The entry has the focus before the reader listens: the view first.
  focus("view");
  ASSERT_TRUE(focused_named("Body").has_value());
  focus("entry");
  const auto entry = focused_named("Subject");
  ASSERT_TRUE(entry.has_value());
  EXPECT_FALSE(entry->first.is_password);
  EXPECT_EQ(entry->first.pid, static_cast<std::uint32_t>(window_));
  EXPECT_EQ(entry->second, "Quarterly report draft for the team");

  focus("password");
  const auto password = focused_named("Password");
  ASSERT_TRUE(password.has_value());
  EXPECT_TRUE(password->first.is_password);
}

TEST_P(A11yClientTest, AKilledReaderIsReplacedOnTheNextOpen) {
  const auto first = client_.reader_pid();
  ASSERT_TRUE(first.has_value());
  ::kill(*first, SIGKILL);
  // The request to the dead child fails; the open after it starts another.
  EXPECT_FALSE(client_.open().has_value());
  ASSERT_TRUE(wait_until([&] { return client_.open().has_value(); }));
  EXPECT_NE(client_.reader_pid(), first);
  focus("password");
  const auto password = focused_named("Password");
  ASSERT_TRUE(password.has_value());
  EXPECT_TRUE(password->first.is_password);
}

// What lets an interval capture wait while nothing changes: the reader
// tells of the focused field's changes, once until the next read.
TEST_P(A11yClientTest, TellsOfATextChangeOnceUntilTheNextRead) {
  std::atomic<int> told{0};
  ASSERT_TRUE(client_.listen_for_changes([&] { ++told; }));
  focus("entry");
  ASSERT_TRUE(focused_named("Subject").has_value());
  // What the focus move still sends after the read, read too.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(focused_named("Subject").has_value());
  const int read_at = told.load();

  focus("edit1");
  ASSERT_TRUE(wait_until([&] { return told.load() == read_at + 1; })) << told.load() - read_at;
  focus("edit2");
  focus("edit3");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(told.load(), read_at + 1) << "told again before a read";

  const auto read = focused_named("Subject");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->second, "Quarterly report draft for the team edit1 edit2 edit3");
  focus("edit4");
  EXPECT_TRUE(wait_until([&] { return told.load() == read_at + 2; })) << told.load() - read_at;

  // A reader that dies is news: a caller waiting for changes must read,
  // and that read starts the next reader.
  const int before_kill = told.load();
  ::kill(*client_.reader_pid(), SIGKILL);
  EXPECT_TRUE(wait_until([&] { return told.load() > before_kill; }));
}

INSTANTIATE_TEST_SUITE_P(Readers, A11yClientTest,
                         ::testing::Values(ReaderRun{"reader_program", {.program = MARLOVENT_READER, .args = {}}},
                                           ReaderRun{"program_switch", {.program = MARLOVENT_PROGRAM}}),
                         [](const ::testing::TestParamInfo<ReaderRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlovent
