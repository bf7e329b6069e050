/*
 * Picks a dialog's starting folder by trying candidates in order and taking the first that is an
 * absolute path to an existing directory.
 */
#include "host_api/dialog_folder.h"

#include <system_error>

namespace marlovent::host {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload makes a path that cannot be examined answer false instead of throwing.
  return !path.empty() && path.is_absolute() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> dialog_start_folder(const std::optional<std::string>& default_path,
                                                         const std::filesystem::path& documents,
                                                         const std::filesystem::path& home) {
  if (default_path && !default_path->empty()) {
    const std::filesystem::path path(*default_path);
    // /tmp/a.txt gives /tmp; a.txt alone, or a missing parent folder, falls through to documents.
    if (path.is_absolute() && path.has_parent_path() && is_folder(path.parent_path())) return path.parent_path();
  }
  if (is_folder(documents)) return documents;
  if (is_folder(home)) return home;
  return std::nullopt;
}

}  // namespace marlovent::host
