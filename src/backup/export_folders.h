#pragma once

// Exports are written into a temporary sibling of the chosen file and
// renamed into place when complete. A process killed in between leaves the
// temporary file in a folder of the user's, where nothing of ours would
// look again; so every export first notes its folder in the data folder,
// and the next start removes what writers that are gone left in them.

#include <cstddef>
#include "core/expected.h"
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/private_files.h"

namespace marlovent::backup {

// The list of folders, in the data folder: absolute paths, each ended by a
// NUL byte (the one byte no path holds), the most recent last.
inline constexpr std::string_view EXPORT_FOLDERS_FILE_NAME = "export-folders";
// Older folders drop off the list past this many.
inline constexpr std::size_t EXPORT_FOLDERS_KEPT = 16;

// Adds the folder of `destination` to the list (moving it to the end when
// it is there already).
core::Expected<void, std::error_code> remember_export_folder(const std::filesystem::path& data_dir,
                                                            const std::filesystem::path& destination);

// Removes the temporary files whose writer is gone from every listed folder
// and from the pre-prune backups' folder. Files of live processes, and
// every file not named as our temporary files are, stay.
core::LeftoverTempFiles remove_leftover_export_temp_files(const std::filesystem::path& data_dir);

}  // namespace marlovent::backup
