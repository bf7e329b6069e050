#pragma once

#include <sys/types.h>

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace marlovent::core {

// Our data folders are readable by their owner only (0700) and every file we
// write is 0600, whatever the process umask says.
core::Expected<void, std::error_code> create_private_directories(const std::filesystem::path& dir);

// The data folder at start: created privately, or, when it exists, brought
// back to 0700 (a folder left 0755 would show every file name in it). A link
// at the path is refused rather than followed.
core::Expected<void, std::error_code> make_private_data_folder(const std::filesystem::path& dir);

// Brings a tree of ours back to private modes: `path` and every folder
// under it to 0700, every file to 0600, where they are looser (a copied or
// restored data folder). Links are never followed, entries of another user
// are left, and what cannot be changed (a read-only file system) stays as
// it is. A missing path is nothing to do.
void tighten_private_tree(const std::filesystem::path& path);

// The temporary sibling an atomic write goes through is named
// ".marlovent-tmp-" + the writer's process id + "-" + ...
inline constexpr std::string_view kTempFilePrefix = ".marlovent-tmp-";
// The process that wrote a temporary file of that name; none for other names.
std::optional<pid_t> temp_file_writer(std::string_view name);

struct LeftoverTempFiles {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t failed = 0;
};
// The temporary files directly in `folder` whose writer is gone: a kill
// between the write and the rename left them, and nothing else will ever
// take them. Files of this process and of any live process stay. Counts
// them, and removes them when `remove`. A missing folder gives zeros.
LeftoverTempFiles leftover_temp_files(const std::filesystem::path& folder, bool remove);

// Writes `bytes` to a temporary sibling, syncs it and renames it over `path`,
// so readers never see a partial file. Creates the parent folder privately.
core::Expected<void, std::error_code> write_private_file_atomic(const std::filesystem::path& path,
                                                                std::string_view bytes);

// Writes `bytes` to a new file; fails with EEXIST rather than touch an
// existing one, and never follows a link at the path.
core::Expected<void, std::error_code> write_private_file_exclusive(const std::filesystem::path& path,
                                                                   std::string_view bytes);

}  // namespace marlovent::core
