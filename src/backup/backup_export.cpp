#include "backup/backup_export.h"

#include <map>

#include "backup/backup_items.h"
#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "backup/export_folders.h"
#include "backup/zip_stream.h"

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

void count_exported_item(HistoryExportCounts& counts, history::ClipboardItemKind kind) {
  ++counts.exported_items;
  switch (kind) {
    case history::ClipboardItemKind::text: ++counts.text_items; break;
    case history::ClipboardItemKind::rich_text:
      ++counts.text_items;
      ++counts.rich_text_items;
      break;
    case history::ClipboardItemKind::image: ++counts.image_items; break;
    case history::ClipboardItemKind::file: ++counts.file_items; break;
  }
}

HistoryExportCounts count_exported_items(const std::vector<HistoryBackupItem>& items) {
  HistoryExportCounts counts;
  for (const auto& item : items) count_exported_item(counts, item.item_kind);
  return counts;
}

namespace {

struct CheckedImage {
  HistoryBackupItem item;
  BackupImageFile file;
};

bool same_image(const HistoryBackupItem& checked, const HistoryBackupItem& row) {
  return checked.image_file_name == row.image_file_name && checked.image_mime == row.image_mime &&
         checked.image_width == row.image_width && checked.image_height == row.image_height &&
         checked.image_byte_size == row.image_byte_size;
}

// The image items of the scope whose files pass their check, by content hash.
BackupResult<std::map<std::string, CheckedImage, std::less<>>> check_scope_images(
    storage::ClipboardRepository& repository, HistoryBackupScope scope) {
  std::map<std::string, CheckedImage, std::less<>> checked;
  if (scope == HistoryBackupScope::text) return checked;
  std::vector<HistoryBackupItem> items;
  {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    auto read = read_backup_items(**guard, HistoryBackupScope::image);
    if (!read) return std::unexpected(std::move(read.error()));
    items = std::move(*read);
  }
  for (auto& item : items) {
    auto file = read_backup_image_file(repository.images_dir(), item);
    if (!file) continue;
    std::string hash = item.content_hash;
    checked.insert_or_assign(std::move(hash), CheckedImage{std::move(item), std::move(*file)});
  }
  return checked;
}

}  // namespace

BackupResult<BackupSelectionText> select_backup_text(storage::ClipboardRepository& repository,
                                                     HistoryBackupScope scope) {
  auto checked = check_scope_images(repository, scope);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
  storage::Connection& connection = **guard;
  ItemsJsonText text;
  BackupSelectionText out;
  auto walked = for_each_backup_item_row(connection, scope_selection_sql(scope), [&](BackupItemRow& row) {
    if (row.item.item_kind == history::ClipboardItemKind::image) {
      // Left out when its file was missing or failed its check, as when the
      // row came after the check.
      const auto image = checked->find(row.item.content_hash);
      if (image == checked->end() || !same_image(image->second.item, row.item)) return BackupResult<void>{};
      out.images.push_back(image->second.file);
    } else if (auto completed = complete_backup_item(connection, row.id, row.item); !completed) {
      return completed;
    }
    if (auto added = text.add(row.item); !added) return added;
    count_exported_item(out.counts, row.item.item_kind);
    return BackupResult<void>{};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  out.items_json = std::move(text).finish();
  return out;
}

HistoryBackupManifest manifest_of_selection(HistoryBackupScope scope, const HistoryExportCounts& counts,
                                            core::Clock& clock) {
  HistoryBackupManifest manifest =
      build_history_backup_manifest(scope, std::nullopt, std::nullopt, std::nullopt, {}, clock);
  manifest.item_count = counts.exported_items;
  manifest.text_count = counts.text_items - counts.rich_text_items;
  manifest.rich_text_count = counts.rich_text_items;
  manifest.image_count = counts.image_items;
  manifest.file_count = counts.file_items;
  return manifest;
}

BackupResult<HistoryExportCounts> write_history_backup(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope, const std::filesystem::path& path,
                                                       const std::optional<core::Json>& settings) {
  if (!has_file_name(path)) return std::unexpected(HistoryBackupError::invalid_destination());
  auto selected = select_backup_text(repository, scope);
  if (!selected) return std::unexpected(std::move(selected.error()));
  const auto manifest = manifest_of_selection(scope, selected->counts, repository.clock());
  auto entries = backup_archive_text_entries(manifest, std::move(selected->items_json), selected->images, settings);
  if (!entries) return std::unexpected(std::move(entries.error()));
  remember_export_destination(repository, path);
  auto file = StagedFile::create(path);
  if (!file) return std::unexpected(HistoryBackupError::io(file.error()));
  auto streamed = stream_zip(*entries, [&](std::string_view bytes) -> BackupResult<void> {
    if (auto wrote = file->write(bytes); !wrote) return std::unexpected(HistoryBackupError::io(wrote.error()));
    return {};
  });
  if (!streamed) return std::unexpected(std::move(streamed.error()));
  if (auto published = file->publish(ExistingDestination::Replace); !published) {
    return std::unexpected(HistoryBackupError::io(published.error()));
  }
  HistoryExportCounts counts = selected->counts;
  counts.image_files = selected->images.size();
  counts.total_bytes = *streamed;
  return counts;
}

}  // namespace marlovent::backup
