#pragma once

// tests/ai/https_file_server.py over a folder: HTTPS on 127.0.0.1 with a CA
// made for the run, which the client is told to trust.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/https_get.h"
#include "support/temp_dir.h"

extern char** environ;

namespace marlovent::ai::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from one position to the next, so a shifted or cut
// copy never passes for the original.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u ^ seed;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

class HttpsServer {
 public:
  explicit HttpsServer(std::size_t piece = 65536) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string script =
        (std::filesystem::path(MARLOVENT_TEST_FIXTURES).parent_path() / "ai" / "https_file_server.py").string();
    std::string python = "/usr/bin/python3";
    std::string root = files_.path().string();
    std::string certs = certs_.path().string();
    std::vector<char*> argv{python.data(), const_cast<char*>(script.c_str()), root.data(), certs.data(), nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("FEED_PIECE=" + std::to_string(piece));
    std::vector<char*> env;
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
    std::string line;
    char c = 0;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }

  ~HttpsServer() {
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

  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool running() const { return port_ != 0; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint16_t port() const { return port_; }
  // Where the served files go: /files/NAME serves files_dir()/NAME.
  std::filesystem::path files_dir() const { return files_.path(); }
  void put(const std::string& name, const std::string& bytes) const { write_file(files_.path() / name, bytes); }

  // Client settings that trust this server's CA, with a short read wait.
  net::HttpsSettings settings(long read_timeout_seconds = 30) const {
    net::HttpsSettings s;
    s.ca_file = certs_.path() / "ca.pem";
    s.bypass_proxy = true;
    s.read_timeout_seconds = read_timeout_seconds;
    return s;
  }

 private:
  test_support::TempDir files_;
  test_support::TempDir certs_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace marlovent::ai::testing
