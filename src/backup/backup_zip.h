#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_files.h"
#include "backup/backup_images.h"
#include "backup/backup_records.h"
#include "core/json.h"

namespace marlovent::backup {

// Writes a backup archive at `path`: manifest.json, items.json,
// settings.json (only with a settings record) and "images/" + name per
// image, every entry stored uncompressed and dated 1980-01-01 00:00:00.
// The archive is written to a private temporary file beside `path` and
// moved there only when complete, so an existing file is never left half
// overwritten; with ExistingDestination::Refuse an entry already at `path`
// fails the write (Io, file_exists) and stays untouched. Image entries are
// streamed from their files and checked against the size and SHA-256 they
// were verified with (a changed file is InvalidItem). Returns the size of
// the finished file.
BackupResult<std::uint64_t> write_history_backup_zip(const std::filesystem::path& path,
                                                     const HistoryBackupManifest& manifest,
                                                     const std::vector<HistoryBackupItem>& items,
                                                     const std::vector<BackupImageFile>& images,
                                                     const std::optional<core::Json>& settings,
                                                     ExistingDestination existing);

}  // namespace marlovent::backup
