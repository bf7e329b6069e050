#pragma once

// Adding a backup's items to the history: every item is checked against its
// own content first (hash, sizes, image bytes), then de-duplicated by
// content hash and inserted, a file list or a rich text with its child rows
// or not at all. Nothing stored is overwritten; an
// item already present can at most gain the backup's pin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_archive.h"
#include "backup/backup_error.h"
#include "backup/backup_export.h"
#include "backup/backup_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::backup {

// Items imported in one transaction; the store's lock is let go between
// them, and an image item closes its batch. An import of many items relative
// to the stored ones, and few images, is one transaction from its first
// item to its last.
inline constexpr std::size_t IMPORT_BATCH_ITEMS = 1000;

struct HistoryImportCounts {
  std::uint64_t imported_items = 0;
  std::uint64_t imported_text_items = 0;  // text and rich text
  std::uint64_t imported_rich_text_items = 0;
  std::uint64_t imported_image_items = 0;
  std::uint64_t imported_file_items = 0;
  std::uint64_t skipped_duplicates = 0;
  std::uint64_t failed_items = 0;
  friend bool operator==(const HistoryImportCounts&, const HistoryImportCounts&) = default;
};

// The item's fields agree with its kind (InvalidItem otherwise).
BackupResult<void> validate_history_backup_item(const HistoryBackupItem& item);
// The item's three times (the pin when present) in the store's own form
// "YYYY-MM-DDTHH:MM:SS.mmmZ"; false, with the item unchanged, when one of
// them is not a real date-time or lies more than a day after `now_ms`.
bool normalise_backup_item_times(HistoryBackupItem& item, std::int64_t now_ms);
// Positions 0 or more and distinct; paths and names not blank and free of
// NUL; an extension present is not blank and free of NUL; each path an
// absolute one in its plain form, outside the system's own trees (/proc,
// /sys, /dev, /run, /etc, /boot), ending in the item's file name.
bool validate_backup_file_items(const std::vector<HistoryBackupFileItem>& files);

// True when an item with the same content hash is stored (taking the
// backup's pin when the stored one has none).
BackupResult<bool> import_pinned_state(storage::ClipboardRepository& repository, const HistoryBackupItem& item);

// Steps 1 to 6 (open, entry check, manifest, item list, counts) write
// nothing; then item by item. A kind outside the manifest's scope ends the
// import with InvalidBackup and keeps what went in before it. An ordinary
// backup applies the retention limit at the end.
BackupResult<HistoryImportCounts> import_history_items(storage::ClipboardRepository& repository,
                                                       const std::filesystem::path& path,
                                                       const std::optional<std::string>& password);
// Steps 5 on, from a backup already opened and checked (steps 1 to 4).
// items.json is read twice, an item at a time: once for steps 5 and 6,
// once to import; a text that reads differently the second time ends the
// import with its error and the open batch rolled back.
BackupResult<HistoryImportCounts> import_history_items(storage::ClipboardRepository& repository,
                                                       const CheckedBackup& backup);

}  // namespace marlovent::backup
