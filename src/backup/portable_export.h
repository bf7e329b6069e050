#pragma once

// The portable export: history.csv for spreadsheet applications, a
// README.txt and the image files, in a plain zip nothing reads back. No
// manifest, no settings, no rich-text bodies.

#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_export.h"
#include "backup/backup_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::backup {

// The byte order mark, the header line and one line per item, every line
// ended by CR LF; a value holding a comma, a double quote, LF or CR is
// quoted with its double quotes doubled, every other value is copied as is.
std::string write_history_csv(const std::vector<HistoryBackupItem>& items);

std::string portable_export_readme(HistoryBackupScope scope);

BackupResult<HistoryExportCounts> write_portable_export(storage::ClipboardRepository& repository,
                                                        HistoryBackupScope scope, const std::filesystem::path& path);

}  // namespace marlovent::backup
