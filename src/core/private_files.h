#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace marlovent::core {

// Our data folders are readable by their owner only (0700) and every file we
// write is 0600, whatever the process umask says.
std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& dir);

// Writes `bytes` to a temporary sibling, syncs it and renames it over `path`,
// so readers never see a partial file. Creates the parent folder privately.
std::expected<void, std::error_code> write_private_file_atomic(const std::filesystem::path& path,
                                                               std::string_view bytes);

// Writes `bytes` to a new file; fails with EEXIST rather than touch an
// existing one, and never follows a link at the path.
std::expected<void, std::error_code> write_private_file_exclusive(const std::filesystem::path& path,
                                                                  std::string_view bytes);

}  // namespace marlovent::core
