#include "backup/backup_export.h"

#include "backup/backup_items.h"
#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "backup/export_folders.h"

namespace marlovent::backup {
namespace {

std::string scope_selection_sql(HistoryBackupScope scope) {
  std::string sql = "SELECT " + std::string(BACKUP_ITEM_COLUMNS) + " FROM clipboard_items";
  switch (scope) {
    case HistoryBackupScope::all: break;
    case HistoryBackupScope::text: sql += " WHERE item_kind IN ('text', 'rich_text')"; break;
    case HistoryBackupScope::image: sql += " WHERE item_kind = 'image'"; break;
  }
  return sql + " ORDER BY created_at ASC, id ASC";
}

}  // namespace

bool has_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

BackupResult<std::vector<HistoryBackupItem>> read_backup_items(storage::Connection& connection,
                                                               HistoryBackupScope scope) {
  return read_completed_backup_items(connection, scope_selection_sql(scope));
}

AttachedBackupImages attach_backup_image_files(std::vector<HistoryBackupItem> items,
                                               const std::filesystem::path& images_dir) {
  AttachedBackupImages out;
  out.items.reserve(items.size());
  for (auto& item : items) {
    if (item.item_kind == history::ClipboardItemKind::image) {
      auto file = read_backup_image_file(images_dir, item);
      if (!file) continue;
      out.images.push_back(std::move(*file));
    }
    out.items.push_back(std::move(item));
  }
  return out;
}

BackupResult<AttachedBackupImages> select_backup_items(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope) {
  std::vector<HistoryBackupItem> items;
  {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    auto read = read_backup_items(**guard, scope);
    if (!read) return std::unexpected(std::move(read.error()));
    items = std::move(*read);
  }
  return attach_backup_image_files(std::move(items), repository.images_dir());
}

void remember_export_destination(const storage::ClipboardRepository& repository, const std::filesystem::path& path) {
  // Only a later start's clean-up needs the note; no export fails for it.
  (void)remember_export_folder(repository.images_dir().parent_path(), path);
}

HistoryExportCounts count_exported_items(const std::vector<HistoryBackupItem>& items) {
  HistoryExportCounts counts;
  counts.exported_items = items.size();
  for (const auto& item : items) {
    switch (item.item_kind) {
      case history::ClipboardItemKind::text: ++counts.text_items; break;
      case history::ClipboardItemKind::rich_text:
        ++counts.text_items;
        ++counts.rich_text_items;
        break;
      case history::ClipboardItemKind::image: ++counts.image_items; break;
      case history::ClipboardItemKind::file: ++counts.file_items; break;
    }
  }
  return counts;
}

BackupResult<HistoryExportCounts> write_history_backup(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope, const std::filesystem::path& path,
                                                       const std::optional<core::Json>& settings) {
  if (!has_file_name(path)) return std::unexpected(HistoryBackupError::invalid_destination());
  auto selected = select_backup_items(repository, scope);
  if (!selected) return std::unexpected(std::move(selected.error()));
  const auto manifest =
      build_history_backup_manifest(scope, std::nullopt, std::nullopt, std::nullopt, selected->items, repository.clock());
  remember_export_destination(repository, path);
  auto size = write_history_backup_zip(path, manifest, selected->items, selected->images, settings,
                                       ExistingDestination::Replace);
  if (!size) return std::unexpected(std::move(size.error()));
  HistoryExportCounts counts = count_exported_items(selected->items);
  counts.image_files = selected->images.size();
  counts.total_bytes = *size;
  return counts;
}

}  // namespace marlovent::backup
