#pragma once

// A release feed for the updater tests: keys and signatures made by the
// minisign program (an implementation independent of ours) and a loopback
// HTTP server that serves them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

namespace marlovent::shell::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A minisign key pair in its own folder.
class MinisignKeys {
 public:
  MinisignKeys() {
    const auto made = test_support::run_process(
        {"/usr/bin/minisign", "-G", "-W", "-f", "-p", public_path().string(), "-s", secret_path().string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  std::string public_key_file() const { return read_text(public_path()); }
  // The key line alone (the second line of the file).
  std::string public_key_line() const {
    const std::string file = public_key_file();
    const auto first = file.find('\n');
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

// tests/setup/update_feed_server.py over a folder, on 127.0.0.1.
class FeedServer {
 public:
  explicit FeedServer(const std::filesystem::path& root, std::size_t piece = 4096)
      : server_(std::string(MARLOVENT_TEST_FIXTURES) + "/../setup/update_feed_server.py", {root.string()}, piece) {}

  bool running() const { return server_.running(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

 private:
  test_support::ScriptServer server_;
};

}  // namespace marlovent::shell::testing
