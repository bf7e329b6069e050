#pragma once

#include <filesystem>
#include <string_view>

namespace marlovent::platform {

// Hands a link or a path to the desktop's file manager or browser. Every
// backend starts a program with an argument vector, never through a shell,
// and answers whether it could be started, not whether a window appeared.
class ShellOpen {
 public:
  ShellOpen() = default;
  ShellOpen(const ShellOpen&) = delete;
  ShellOpen& operator=(const ShellOpen&) = delete;
  virtual ~ShellOpen() = default;

  // Refuses anything is_openable_url rejects.
  virtual bool open_url(std::string_view url) = 0;
  virtual bool open_folder(const std::filesystem::path& folder) = 0;
  // Shows the file selected in its folder.
  virtual bool reveal(const std::filesystem::path& file) = 0;
};

// An http or https link without control characters or white space. Backends
// check it again even though callers validated the link, because what they
// start must never see another scheme.
bool is_openable_url(std::string_view url);
// A non-empty path without NUL: the only paths that may reach an argv.
bool is_passable_path(const std::filesystem::path& path);

}  // namespace marlovent::platform
