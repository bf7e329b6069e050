#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marlovent::host {

// The folder a file dialog opens in. A default path that names its folder
// (absolute) opens there; a bare file name opens in the user's documents
// folder, else the home folder, never the folder the process happened to be
// started from. None when neither exists.
std::optional<std::filesystem::path> dialog_start_folder(const std::optional<std::string>& default_path,
                                                         const std::filesystem::path& documents,
                                                         const std::filesystem::path& home);

}  // namespace marlovent::host
