#pragma once

#include <filesystem>
#include <string_view>

#include "platform/shell_open.h"

namespace marlovent::platform::xdg {

// Opens links and folders with the desktop's opener program ("xdg-open"),
// started with an argument vector and never through a shell. The child's
// standard streams go to the null device and it is reaped in the background,
// so nothing waits for the browser or the file manager.
class XdgShellOpen final : public ShellOpen {
 public:
  // `opener` is looked up in PATH; tests pass a program of their own.
  explicit XdgShellOpen(std::string opener = "xdg-open");

  bool open_url(std::string_view url) override;
  bool open_folder(const std::filesystem::path& folder) override;
  // Opens the file's folder: the opener program has no way to select a file.
  bool reveal(const std::filesystem::path& file) override;

 private:
  bool start(const std::string& argument) const;

  std::string opener_;
};

}  // namespace marlovent::platform::xdg
