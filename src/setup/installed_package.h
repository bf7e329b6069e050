#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/processes.h"

// Whether the running program is the one the system's package installed:
// only that one can be replaced by the package tools.
namespace marlovent::shell {

inline constexpr const char* kPackageName = "marlovent";
inline constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";

// What `dpkg-query -S PATH` printed names our package as the owner of the
// path ("marlovent: /usr/bin/marlovent", or among several owners).
bool names_our_package(const std::string& dpkg_query_output);

// The package tools (dpkg-query -S, run through `processes`) name our
// package as the owner of `executable` as the file system resolves it. A
// build folder, a copy elsewhere or a system without the package is not.
bool runs_from_installed_package(platform::Processes& processes, const std::filesystem::path& executable,
                                 const std::filesystem::path& dpkg_query = kDpkgQuery);

}  // namespace marlovent::shell
