#pragma once

// Processes on Linux: images read from /proc, children started with
// posix_spawn (no shell, no search path) and always killed and reaped.

#include "platform/processes.h"
#include "platform/xdg/desktop_entries.h"

namespace marlovent::platform::posix {

class PosixProcesses final : public Processes {
 public:
  std::uint32_t self_pid() override;
  bool is_own(std::uint32_t pid) override;
  // Our own process has no image here: it is never a paste target or a
  // source application.
  std::optional<std::string> image_path(std::uint32_t pid) override;
  // From the XDG desktop entries of the user and the system.
  std::optional<std::string> app_name(std::string_view process, std::string_view window_class) override;
  // From /proc.
  std::vector<std::uint32_t> kin(std::uint32_t pid) override;
  core::Expected<std::unique_ptr<Child>, OsError> spawn(const std::filesystem::path& exe,
                                                       std::vector<std::string> args) override;

 private:
  xdg::DesktopEntryIndex names_{xdg::application_dirs_from_environment(), xdg::message_locale_from_environment()};
};

}  // namespace marlovent::platform::posix
