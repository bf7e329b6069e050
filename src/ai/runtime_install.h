#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace marlovent::ai {

// Where an archive entry may be written below `install_dir`, or none when
// its name is unsafe: empty, absolute, starting with "/" or "\", carrying a
// drive, UNC or device prefix, or holding a ".." component ("/" and "\"
// both separate components). "." components are dropped.
std::optional<std::filesystem::path> archive_entry_target(const std::filesystem::path& install_dir,
                                                          std::string_view name);

}  // namespace marlovent::ai
