/*
 * Runs two external programs and hands their results to a test as strings and URLs. A key pair is
 * generated in a temporary folder, and signing a file leaves its .minisig beside it, so a folder
 * filled with write_text can be signed and then served. The server child is tied to the test by
 * two pipes: one brings back the port it listens on, the other is its stdin, held open for as long
 * as it should run. Failures of minisign are recorded as test failures, while a server that did
 * not start only shows as running() being false, so check that before using url().
 */
#pragma once

// A release feed for the updater tests: keys and signatures made by the
// minisign program (an implementation independent of ours) and a loopback
// HTTP server that serves them.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace marlovent::shell::testing {

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends; a
// program started next sees all of it.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A minisign key pair in its own folder.
class MinisignKeys {
 public:
  MinisignKeys() {
    // -W makes a key without a password; otherwise minisign would stop to ask for one, here and at
    // each signing.
    const auto made = test_support::run_process(
        {"/usr/bin/minisign", "-G", "-W", "-f", "-p", public_path().string(), "-s", secret_path().string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  std::string public_key_file() const { return read_text(public_path()); }
  // The key line alone (the second line of the file).
  std::string public_key_line() const {
    const std::string file = public_key_file();
    const auto first = file.find('\n');
    // The length is the distance between the two line ends less one: for "c\nKEY\n" they are at 1
    // and 5, which gives 3 characters from position 2.
    return file.substr(first + 1, file.find('\n', first + 1) - first - 1);
  }

  // The signature file's text for `file`; `legacy` signs the bytes
  // themselves instead of their BLAKE2b hash.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& comment = "marlovent test") const {
    const std::string out = file.string() + ".minisig";
    std::vector<std::string> argv{"/usr/bin/minisign", "-S", "-s", secret_path().string(), "-m", file.string(),
                                  "-x", out, "-t", comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    const auto signed_ = test_support::run_process(argv);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    return read_text(out);
  }

 private:
  std::filesystem::path public_path() const { return dir_ / "release.pub"; }
  std::filesystem::path secret_path() const { return dir_ / "release.key"; }
  test_support::TempDir dir_;
};

// tests/shell/update_feed_server.py over a folder, on 127.0.0.1.
class FeedServer {
 public:
  explicit FeedServer(const std::filesystem::path& root, std::size_t piece = 4096) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not keep the parent's write end of its own stdin: with that copy open it
    // would never see end of file when the destructor closes ours.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string script = std::string(MARLOVENT_TEST_FIXTURES) + "/../shell/update_feed_server.py";
    std::string python = "/usr/bin/python3";
    std::string dir = root.string();
    std::vector<char*> argv{python.data(), const_cast<char*>(script.c_str()), dir.data(), nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("FEED_PIECE=" + std::to_string(piece));
    std::vector<char*> env;
    // Pointers are taken only after env_text is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (spawned != 0) {
      pid_ = -1;
      ::close(from_child[0]);
      return;
    }
    // Blocks until the server prints its port line or closes its stdout. The parent's copy of the
    // write end is closed above, so a child that dies early ends the loop; the empty line then
    // becomes port 0.
    std::string line;
    char c = 0;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }

  // Closing stdin asks the child to finish. It gets 50 x 20 ms, about a second, before it is
  // killed, and the last waitpid reaps it so that no zombie stays behind.
  ~FeedServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        ::usleep(20'000);
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }

  // A copy would close the same descriptor and wait for the same process a second time.
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  bool running() const { return port_ != 0; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace marlovent::shell::testing
