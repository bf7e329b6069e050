// The desktop opener gets exactly one argument, untouched by any shell.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/xdg/xdg_shell_open.h"
#include "support/temp_dir.h"

namespace marlovent::platform::xdg {
namespace {

// A stand-in opener that writes its arguments, one a line, to a file.
class RecordingOpener {
 public:
  // The script writes to a .tmp name and renames it only when done, so a log that exists is
  // already complete. The quoted "$@" keeps an argument with spaces on one line.
  RecordingOpener() {
    std::ofstream(script()) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log().string()
                            << ".tmp'\nmv '" << log().string() << ".tmp' '" << log().string() << "'\n";
    ::chmod(script().c_str(), 0700);
  }
  std::filesystem::path script() const { return dir_ / "opener"; }
  std::filesystem::path log() const { return dir_ / "argv.log"; }
  std::filesystem::path canary() const { return dir_ / "canary"; }

  // The arguments of the one run, once it has finished.
  std::optional<std::string> arguments() const {
    // Polls for up to 200 x 10 ms, two seconds in all, because the opener is a separate process
    // that may finish after the open call returns. An opener that never ran gives nullopt.
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(log())) {
        std::ifstream in(log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  test_support::TempDir dir_;
};

TEST(XdgShellOpen, TheLinkIsOneArgumentAndNoShellReadsIt) {
  RecordingOpener opener;
  XdgShellOpen shell(opener.script().string());
  // Read by a shell, $(touch...) would create the canary file. ${IFS} takes the place of a space,
  // since a link holding a real space is refused before anything starts.
  const std::string url = "https://example.com/?a=$(touch${IFS}" + opener.canary().string() + ")&b=`id`;c|d";
  ASSERT_TRUE(shell.open_url(url));
  EXPECT_EQ(opener.arguments(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(opener.canary()));
}

TEST(XdgShellOpen, AFolderIsOneArgument) {
  RecordingOpener opener;
  XdgShellOpen shell(opener.script().string());
  ASSERT_TRUE(shell.open_folder("/tmp/with space/and 'quote'"));
  EXPECT_EQ(opener.arguments(), "/tmp/with space/and 'quote'\n");
}

TEST(XdgShellOpen, NothingStartsForWhatMayNotBeOpened) {
  RecordingOpener opener;
  XdgShellOpen shell(opener.script().string());
  EXPECT_FALSE(shell.open_url("file:///etc/passwd"));
  EXPECT_FALSE(shell.open_url("https://example.com/a b"));
  EXPECT_FALSE(shell.open_folder("relative/-folder"));
  // The length 8 is passed so that the string keeps its NUL and the b after it; without it the
  // path would end at /tmp/a and be an ordinary one.
  EXPECT_FALSE(shell.open_folder(std::filesystem::path(std::string("/tmp/a\0b", 8))));
  // Gives an opener started by mistake time to leave its log; checked at once, the file could be
  // missing merely because the script was still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(opener.log()));
}

TEST(XdgShellOpen, AMissingOpenerIsAFailure) {
  XdgShellOpen shell("/nonexistent/marlovent-opener");
  EXPECT_FALSE(shell.open_url("https://example.com"));
}

}  // namespace
}  // namespace marlovent::platform::xdg
