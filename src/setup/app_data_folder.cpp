/*
 * Opens the data folder in three steps, stopping at the first failure with that step's message for
 * the user.
 */
#include "setup/app_data_folder.h"

#include "core/private_files.h"

namespace marlovent::shell {

core::Expected<void, std::string> open_app_data_folder(platform::ShellOpen& shell, const DataFolderResolver& resolve) {
  // An empty resolver counts as an unresolved folder, since calling an empty std::function would
  // throw.
  const auto folder = resolve ? resolve() : std::nullopt;
  if (!folder) return std::unexpected(std::string(kDataFolderUnresolvedText));
  if (!core::create_private_directories(*folder)) return std::unexpected(std::string(kDataFolderCreateFailedText));
  if (!shell.open_folder(*folder)) return std::unexpected(std::string(kDataFolderOpenFailedText));
  return {};
}

}  // namespace marlovent::shell
