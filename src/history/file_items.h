#pragma once

// The file rows of file-list items: capturing what the file system says of
// each copied path, writing the rows, and the batched readers every listing,
// detail, payload, board and backup uses. The readers take no lock: their
// callers hold the store's mutex and pass its connection.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// One path of a captured list (the columns of clipboard_file_items without
// the ids).
struct CapturedFileItem {
  std::string file_path;
  std::string file_name;
  std::optional<std::string> extension;
  bool is_directory = false;
  std::optional<std::int64_t> size_bytes;
  std::optional<bool> exists_at_last_check;
  std::int64_t position = 0;
};

// Never fails: file-system errors only set the fields. None for a path that
// is blank once trimmed.
std::optional<CapturedFileItem> file_item_metadata_from_path(std::int64_t position,
                                                             const std::filesystem::path& path);
// In input order; a skipped path still uses up its position.
std::vector<CapturedFileItem> collect_file_item_metadata(const std::vector<std::filesystem::path>& paths);
// The file paths joined by "\n" (none at the end).
std::string join_file_paths(const std::vector<CapturedFileItem>& items);

storage::RepositoryResult<void> insert_file_items(storage::Connection& connection, std::int64_t item_id,
                                                  const std::vector<CapturedFileItem>& items);
// "SELECT id FROM clipboard_items WHERE content_hash = ?1"; none when absent.
storage::RepositoryResult<std::optional<std::int64_t>> find_file_item_id_by_content_hash(
    storage::Connection& connection, std::string_view content_hash);

// Item id → its file rows in position order (then row id); ids without rows
// are absent. With refresh_exists, each path is checked on disk (links not
// followed) and changed or never-set flags are written back.
storage::RepositoryResult<std::unordered_map<std::int64_t, std::vector<HistoryFileItem>>> file_item_enrichment(
    storage::Connection& connection, const std::vector<std::int64_t>& item_ids, bool refresh_exists);

// Re-checks every stored path and writes every row's flag.
storage::RepositoryResult<void> refresh_file_item_existence(storage::Connection& connection);

// "?" repeated n times, joined by ","; empty for 0.
std::string sql_placeholders(std::size_t n);

// The file rows of one item (no refresh) in position order, [] when none.
storage::RepositoryResult<std::vector<HistoryFileItem>> read_file_items_of(storage::Connection& connection,
                                                                          std::int64_t item_id);

// The same rows in the backup's record form, the row id dropped. Any record
// with the members file_path, file_name, extension, is_directory,
// size_bytes, exists_at_last_check and position fits.
template <class BackupFileItem>
storage::RepositoryResult<std::vector<BackupFileItem>> attach_file_items(storage::Connection& connection,
                                                                         std::int64_t item_id) {
  auto rows = read_file_items_of(connection, item_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<BackupFileItem> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    BackupFileItem item{};
    item.file_path = std::move(row.file_path);
    item.file_name = std::move(row.file_name);
    item.extension = std::move(row.extension);
    item.is_directory = row.is_directory;
    item.size_bytes = row.size_bytes;
    item.exists_at_last_check = row.exists_at_last_check;
    item.position = row.position;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace marlovent::history
