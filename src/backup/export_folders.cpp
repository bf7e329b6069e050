/*
 * Keeps a list of folder paths in one file of the data folder and sweeps those folders for
 * leftover temporary files. remember_export_folder rewrites the list with the newest folder last;
 * remove_leftover_export_temp_files reads it back later and adds up what each sweep found.
 */
#include "backup/export_folders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "backup/backup_files.h"
#include "backup/retention_backup.h"

namespace marlovent::backup {
namespace {

// The list as it stands; an unreadable or missing file is an empty list.
std::vector<std::string> read_folders(const std::filesystem::path& file) {
  std::vector<std::string> folders;
  auto bytes = read_whole_file(file);
  if (!bytes) return folders;
  std::size_t start = 0;
  // Only text closed by a NUL counts: "/a\0/b" gives /a alone, and empty entries are skipped.
  for (std::size_t end = bytes->find('\0'); end != std::string::npos; end = bytes->find('\0', start)) {
    if (end > start) folders.push_back(bytes->substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace

core::Expected<void, std::error_code> remember_export_folder(const std::filesystem::path& data_dir,
                                                            const std::filesystem::path& destination) {
  std::error_code error;
  const auto folder = std::filesystem::absolute(destination, error).parent_path();
  if (error) return std::unexpected(error);
  const auto file = data_dir / EXPORT_FOLDERS_FILE_NAME;
  auto folders = read_folders(file);
  // Erased before it is added, so a known folder moves to the end and does not use up a second
  // place.
  std::erase(folders, folder.native());
  folders.push_back(folder.native());
  if (folders.size() > EXPORT_FOLDERS_KEPT) {
    folders.erase(folders.begin(), folders.end() - static_cast<std::ptrdiff_t>(EXPORT_FOLDERS_KEPT));
  }
  std::string bytes;
  for (const auto& entry : folders) {
    bytes += entry;
    bytes += '\0';
  }
  return core::write_private_file_atomic(file, bytes);
}

core::LeftoverTempFiles remove_leftover_export_temp_files(const std::filesystem::path& data_dir) {
  auto folders = read_folders(data_dir / EXPORT_FOLDERS_FILE_NAME);
  // This folder is swept even when the list is empty or unreadable.
  folders.push_back((data_dir / RETENTION_BACKUPS_DIR_NAME).native());
  core::LeftoverTempFiles total;
  for (const auto& folder : folders) {
    const auto found = core::leftover_temp_files(folder, true);
    total.files += found.files;
    total.bytes += found.bytes;
    total.failed += found.failed;
  }
  return total;
}

}  // namespace marlovent::backup
