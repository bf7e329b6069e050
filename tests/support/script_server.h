#pragma once

// A Python server script of the tests, run as a child: it prints the port
// it listens on as its first line and serves until its standard input
// closes, which the destructor does (then waits a second before killing).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace marlovent::test_support {

class ScriptServer {
 public:
  // `piece` is handed over as FEED_PIECE: how many bytes a write carries.
  ScriptServer(const std::string& script, const std::vector<std::string>& args, std::size_t piece);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace marlovent::test_support
