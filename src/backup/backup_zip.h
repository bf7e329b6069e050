#pragma once

// The one archive writer of every backup and export: the plain and the
// encrypted backup, the portable export and the pre-prune backup all hand it
// their entries in order. Every entry is stored uncompressed and dated
// 1980-01-01 00:00:00; there are no folder entries and no comment.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_files.h"
#include "backup/backup_images.h"
#include "backup/backup_records.h"
#include "core/json.h"

namespace marlovent::backup {

// One entry: bytes held in memory, or an image file streamed from disk and
// checked against the size and SHA-256 it was verified with (a file changed
// in between makes the write fail with InvalidItem).
struct ArchiveEntry {
  std::string name;
  std::string bytes;
  const BackupImageFile* image = nullptr;
  TextChunks chunks{};  // more bytes, after `bytes`, in pieces
};

// manifest.json, items.json, settings.json (only with a settings record) and
// "images/" + name per image, in that order. Every JSON text is settled
// here, before anything is written.
BackupResult<std::vector<ArchiveEntry>> backup_archive_entries(const HistoryBackupManifest& manifest,
                                                               const std::vector<HistoryBackupItem>& items,
                                                               const std::vector<BackupImageFile>& images,
                                                               const std::optional<core::Json>& settings);

// The same with items.json's text already written.
BackupResult<std::vector<ArchiveEntry>> backup_archive_text_entries(const HistoryBackupManifest& manifest,
                                                                    TextChunks items_json,
                                                                    const std::vector<BackupImageFile>& images,
                                                                    const std::optional<core::Json>& settings);

// Writes the archive to a private temporary file beside `path` and moves it
// there only when complete, so an existing file is never left half
// overwritten; with ExistingDestination::Refuse an entry already at `path`
// fails the write (Io, file_exists) and stays untouched. Returns the size of
// the finished file.
BackupResult<std::uint64_t> write_zip_file(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                                           ExistingDestination existing);

// The same archive as bytes in memory.
BackupResult<std::string> write_zip_bytes(const std::vector<ArchiveEntry>& entries);

// backup_archive_entries written by write_zip_file.
BackupResult<std::uint64_t> write_history_backup_zip(const std::filesystem::path& path,
                                                     const HistoryBackupManifest& manifest,
                                                     const std::vector<HistoryBackupItem>& items,
                                                     const std::vector<BackupImageFile>& images,
                                                     const std::optional<core::Json>& settings,
                                                     ExistingDestination existing);

}  // namespace marlovent::backup
