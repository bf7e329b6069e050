#pragma once

// Processes on Linux: images read from /proc, children started with
// posix_spawn (no shell, no search path) and always killed and reaped.

#include "platform/processes.h"

namespace marlovent::platform::posix {

class PosixProcesses final : public Processes {
 public:
  std::uint32_t self_pid() override;
  // Our own process has no image here: it is never a paste target or a
  // source application.
  std::optional<std::string> image_path(std::uint32_t pid) override;
  core::Expected<std::unique_ptr<Child>, OsError> spawn(const std::filesystem::path& exe,
                                                       std::vector<std::string> args) override;
};

}  // namespace marlovent::platform::posix
