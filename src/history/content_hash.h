#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::history {

// Stored rows, backups and their import checks all depend on these exact
// values: never change a byte of how they are fed.

std::string content_hash_hex(std::string_view bytes);

std::string normalize_file_path_key(std::string_view path);
std::vector<std::string> collect_file_path_keys(const std::vector<std::string>& paths);
std::string file_list_hash_hex(const std::vector<std::string>& paths);

// Both forms of "file:" + file_list_hash_hex: one for captured file items,
// one for backed-up ones; any record with a `file_path` member fits.
template <class FileItem>
std::string file_paths_content_hash(const std::vector<FileItem>& items) {
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const auto& item : items) paths.push_back(item.file_path);
  return "file:" + file_list_hash_hex(paths);
}

template <class BackupFileItem>
std::string file_list_content_hash(const std::vector<BackupFileItem>& items) {
  return file_paths_content_hash(items);
}

std::string rich_text_content_hash(std::string_view plain_text, const std::optional<std::string>& html,
                                   const std::optional<std::string>& rtf);

}  // namespace marlovent::history
