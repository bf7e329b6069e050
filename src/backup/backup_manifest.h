#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "core/clock.h"

namespace marlovent::backup {

inline constexpr std::string_view BACKUP_APP_NAME = "Marlovent";
inline constexpr std::uint32_t BACKUP_FORMAT_VERSION = 2;

// The manifest of `items`, stamped with the clock's current time; the counts
// come from the items' kinds (a rich-text item counts as rich text only).
HistoryBackupManifest build_history_backup_manifest(HistoryBackupScope scope,
                                                    std::optional<HistoryBackupKind> backup_kind,
                                                    std::optional<std::string> old_limit,
                                                    std::optional<std::string> new_limit,
                                                    const std::vector<HistoryBackupItem>& items, core::Clock& clock);

}  // namespace marlovent::backup
