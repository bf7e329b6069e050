#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace marlovent::platform {

// A process we started, in a process group of its own. Destroying a child
// that still runs kills its whole group and reaps it, so no path can leave
// it or what it started behind.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  virtual ~Child() = default;

  // Does not block: the exit code once the child ended, else nullopt.
  virtual core::Expected<std::optional<int>, OsError> try_wait() = 0;
  virtual void kill_and_reap() = 0;
  // What the child wrote to standard output since the last call. Callers
  // drain while they wait so that a full pipe never stalls the child.
  virtual core::Expected<std::string, OsError> take_stdout() = 0;
};

class Processes {
 public:
  Processes() = default;
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  virtual ~Processes() = default;

  virtual std::uint32_t self_pid() = 0;
  // This process or a web engine process it started for its pages (the
  // web process holds our pages' fields): the program's own. A program it
  // started for the user (a browser through a link) is not.
  virtual bool is_own(std::uint32_t pid) { return pid != 0 && pid == self_pid(); }
  // Full path of the executable image; nullopt when the process is gone or
  // access is denied.
  virtual std::optional<std::string> image_path(std::uint32_t pid) = 0;
  // The name a program gives itself on this desktop ("LibreOffice Writer"
  // for soffice.bin), found by the executable's file name or the class of
  // its window; none when the desktop has no name for it.
  virtual std::optional<std::string> app_name(std::string_view process, std::string_view window_class) {
    (void)process;
    (void)window_class;
    return std::nullopt;
  }
  // The processes a program without a window of its own may be acting for:
  // its parent (unless the system's first process) and the others of its
  // process group, which a helper keeps when it puts itself in the
  // background. Empty when unknown.
  virtual std::vector<std::uint32_t> kin(std::uint32_t pid) {
    (void)pid;
    return {};
  }
  // Starts `exe` with exactly `args` after the program name; no shell, no
  // search path. Standard input and error are the null device, standard
  // output a pipe.
  virtual core::Expected<std::unique_ptr<Child>, OsError> spawn(const std::filesystem::path& exe,
                                                               std::vector<std::string> args) = 0;
};

}  // namespace marlovent::platform
