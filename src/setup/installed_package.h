#pragma once

#include <filesystem>

// Whether the running program is the one the system's package installed:
// only that one can be replaced by the package tools.
namespace marlovent::shell {

inline constexpr const char* kPackageFileList = "/var/lib/dpkg/info/marlovent.list";

// dpkg's list of the package's files names `executable` (both compared as
// the file system resolves them). A build folder, a copy elsewhere or a
// system without the package is not.
bool runs_from_installed_package(const std::filesystem::path& executable,
                                 const std::filesystem::path& package_file_list = kPackageFileList);

}  // namespace marlovent::shell
