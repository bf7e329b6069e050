#pragma once

// tests/ai/https_file_server.py over a folder: HTTPS on 127.0.0.1 with a CA
// made for the run, which the client is told to trust.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "net/https_get.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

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
  explicit HttpsServer(std::size_t piece = 65536)
      : server_((std::filesystem::path(MARLOVENT_TEST_FIXTURES).parent_path() / "ai" / "https_file_server.py").string(),
                {files_.path().string(), certs_.path().string()}, piece) {}

  bool running() const { return server_.running(); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port()) + path; }
  std::uint16_t port() const { return server_.port(); }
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
  // Declared first: the folders exist before the server starts over them
  // and outlive it.
  test_support::TempDir files_;
  test_support::TempDir certs_;
  test_support::ScriptServer server_;
};

}  // namespace marlovent::ai::testing
