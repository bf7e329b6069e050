#include "setup/installed_package.h"

#include <fstream>
#include <string>
#include <system_error>

namespace marlovent::shell {

bool runs_from_installed_package(const std::filesystem::path& executable,
                                 const std::filesystem::path& package_file_list) {
  std::error_code error;
  const auto running = std::filesystem::weakly_canonical(executable, error);
  if (error) return false;
  std::ifstream list(package_file_list);
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line.front() != '/') continue;
    std::error_code listed_error;
    const auto listed = std::filesystem::weakly_canonical(line, listed_error);
    if (!listed_error && listed == running) return true;
  }
  return false;
}

}  // namespace marlovent::shell
