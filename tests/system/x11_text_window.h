#pragma once

// The GTK text field of another process that the x11 system tests type and
// paste into (marlovent-paste-text-window), and the waiting they share.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/types.h"

extern char** environ;

namespace marlovent::test_support {

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// The GTK text window in a process of its own, ended with the test.
class TextWindow {
 public:
  TextWindow(const std::filesystem::path& program, const std::filesystem::path& folder) : folder_(folder) {
    std::string path = program.string();
    std::string folder_arg = folder.string();
    std::array<char*, 3> argv = {path.data(), folder_arg.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~TextWindow() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  platform::Wnd wait_for_window() {
    std::optional<std::string> xid;
    wait_until([&] { return (xid = read_file(folder_ / "xid")).has_value(); });
    return xid ? platform::Wnd{std::stoull(*xid)} : platform::Wnd{};
  }
  std::string text() { return read_file(folder_ / "text").value_or(""); }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
};

}  // namespace marlovent::test_support
