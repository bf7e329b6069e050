/*
 * Tells whether a program file belongs to the installed package by asking dpkg-query who owns its
 * path and searching the answer for kPackageName. Any failure on the way, a timeout included,
 * answers false, so an unclear case counts as not installed.
 */
#include "setup/installed_package.h"

#include <chrono>
#include <sstream>
#include <system_error>
#include <thread>

namespace marlovent::shell {

bool names_our_package(const std::string& dpkg_query_output) {
  std::istringstream lines(dpkg_query_output);
  std::string line;
  while (std::getline(lines, line)) {
    // Colon and space together mark the end of the owners: "one, two:amd64: /usr/bin/x" is cut to
    // "one, two:amd64", as the colon before the architecture has no space after it.
    const auto colon_space = line.find(": ");
    if (colon_space == std::string::npos) continue;
    std::istringstream owners(line.substr(0, colon_space));
    std::string owner;
    while (std::getline(owners, owner, ',')) {
      const auto first = owner.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      owner = owner.substr(first);
      // A package of another architecture is named with its own suffix.
      if (const auto arch = owner.find(':'); arch != std::string::npos) owner.resize(arch);
      if (owner == kPackageName) return true;
    }
  }
  return false;
}

bool runs_from_installed_package(platform::Processes& processes, const std::filesystem::path& executable,
                                 const std::filesystem::path& dpkg_query) {
  std::error_code error;
  // Resolves symbolic links, because the package database is searched by path.
  const auto running = std::filesystem::canonical(executable, error);
  if (error) return false;
  auto child = processes.spawn(dpkg_query, {"-S", running.string()});
  if (!child) return false;
  std::string output;
  // dpkg-query answers from its own database at once; the deadline is for
  // a system whose dpkg is locked or broken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (auto taken = (*child)->take_stdout()) output += *taken;
    auto ended = (*child)->try_wait();
    if (!ended) return false;
    if (*ended) {
      // Output may arrive between the take above and the exit, so it is collected once more.
      if (auto taken = (*child)->take_stdout()) output += *taken;
      return **ended == 0 && names_our_package(output);
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace marlovent::shell
