#pragma once

// Adding a backup's items to the history: every item is checked against its
// own content first (hash, sizes, image bytes), then de-duplicated by
// content hash and inserted on its own. Nothing stored is overwritten; an
// item already present can at most gain the backup's pin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::backup {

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
// Positions 0 or more and distinct; paths and names not blank and free of
// NUL; an extension present is not blank and free of NUL.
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

}  // namespace marlovent::backup
