// Whether the running program is the installed package's, as dpkg-query
// says.
#include <gtest/gtest.h>

#include "platform/posix/posix_processes.h"
#include "setup/installed_package.h"

namespace marlovent::shell {
namespace {

TEST(InstalledPackage, OnlyOurPackageAsAnOwnerCounts) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"marlovent: /usr/bin/marlovent\n", true},
      {"marlovent:amd64: /usr/bin/marlovent\n", true},
      {"other, marlovent: /usr/bin/marlovent\n", true},
      {"marlovent-tools: /usr/bin/marlovent\n", false},
      {"diversion by marlovent from: /usr/bin/marlovent\n", false},
      {"dpkg-query: no path found matching pattern /work/build/marlovent\n", false},
      {"", false},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(names_our_package(output), expected) << output;
}

// On a machine with or without the package, neither a test program in a
// build folder nor a program of another package is ours.
TEST(InstalledPackage, ABuildFolderOrAnotherPackagesProgramIsNotTheInstalledOne) {
  platform::posix::PosixProcesses processes;
  EXPECT_FALSE(runs_from_installed_package(processes, "/proc/self/exe"));
  EXPECT_FALSE(runs_from_installed_package(processes, "/usr/bin/dpkg-query"));
  EXPECT_FALSE(runs_from_installed_package(processes, "/nonexistent/marlovent"));
  EXPECT_FALSE(runs_from_installed_package(processes, "/usr/bin/dpkg-query", "/nonexistent/dpkg-query"));
}

}  // namespace
}  // namespace marlovent::shell
