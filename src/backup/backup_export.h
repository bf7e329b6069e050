#pragma once

// What every export shares: the destination check, the rows of a scope with
// their parts and image files, and the counts the commands answer. The
// plain backup is written here; the sealed one and the portable export
// build on the same selection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_images.h"
#include "backup/backup_records.h"
#include "backup/zip_stream.h"
#include "core/json.h"
#include "storage/clipboard_repository.h"

namespace marlovent::backup {

struct HistoryExportCounts {
  std::uint64_t exported_items = 0;
  std::uint64_t text_items = 0;  // text and rich text
  std::uint64_t rich_text_items = 0;
  std::uint64_t image_items = 0;
  std::uint64_t file_items = 0;
  std::uint64_t image_files = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const HistoryExportCounts&, const HistoryExportCounts&) = default;
};

// False for an empty path, a root alone and a path ending in "." or "..".
bool has_file_name(const std::filesystem::path& path);

// The rows of the scope, oldest first (created_at, then id), completed with
// their rich-text parts and file items. The caller holds the store's mutex.
BackupResult<std::vector<HistoryBackupItem>> read_backup_items(storage::Connection& connection,
                                                               HistoryBackupScope scope);

// Image items whose file is missing, unreadable or fails its check are left
// out; every other item stays, in order. Never fails.
struct AttachedBackupImages {
  std::vector<HistoryBackupItem> items;
  std::vector<BackupImageFile> images;
};
AttachedBackupImages attach_backup_image_files(std::vector<HistoryBackupItem> items,
                                               const std::filesystem::path& images_dir);

// read_backup_items under the store's mutex, then attach_backup_image_files
// with the mutex released.
BackupResult<AttachedBackupImages> select_backup_items(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope);

// The item counts by kind, with the file count and size left to the writer.
// Notes the folder of an export's destination (the images folder's parent
// is the data folder), so that a start after a kill mid-write removes the
// temporary file left there.
void remember_export_destination(const storage::ClipboardRepository& repository, const std::filesystem::path& path);

// Where a backup's files of passage go (a sealed backup's ciphertext while
// it is imported, a sealed export's spool): the data folder, private and on
// the disk the store is on.
std::filesystem::path backup_scratch_folder(const storage::ClipboardRepository& repository);

HistoryExportCounts count_exported_items(const std::vector<HistoryBackupItem>& items);
void count_exported_item(HistoryExportCounts& counts, history::ClipboardItemKind kind);

// A scope's archive written through `zip`, all but its central directory.
// The image items are read first and their files checked with the store's
// mutex let go. Then, in one snapshot on a connection of the export's own
// (the store's, under its mutex, for a store without a file), the counts
// are settled (an image item counts only as it was checked) and
// manifest.json, items.json (row by row, straight into the stream) and
// settings.json are written; the image files go last. The counts come back
// with image_files set and total_bytes left to the caller.
BackupResult<HistoryExportCounts> add_backup_archive(storage::ClipboardRepository& repository, HistoryBackupScope scope,
                                                     const std::optional<core::Json>& settings, ZipStream& zip);

// The manifest of such a selection, stamped with the clock's current time.
HistoryBackupManifest manifest_of_selection(HistoryBackupScope scope, const HistoryExportCounts& counts,
                                            core::Clock& clock);

// The plain backup: the selection, its manifest and `settings` (the
// settings record) written as an archive at `path`.
BackupResult<HistoryExportCounts> write_history_backup(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope, const std::filesystem::path& path,
                                                       const std::optional<core::Json>& settings);

}  // namespace marlovent::backup
