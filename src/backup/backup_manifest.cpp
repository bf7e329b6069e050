/*
 * Builds the manifest that describes a list of backup items, taking scope, kind and limits from
 * the caller and the totals from the list itself.
 */
#include "backup/backup_manifest.h"

#include "core/time.h"

namespace marlovent::backup {

HistoryBackupManifest build_history_backup_manifest(HistoryBackupScope scope,
                                                    std::optional<HistoryBackupKind> backup_kind,
                                                    std::optional<std::string> old_limit,
                                                    std::optional<std::string> new_limit,
                                                    const std::vector<HistoryBackupItem>& items, core::Clock& clock) {
  HistoryBackupManifest manifest;
  manifest.app = std::string(BACKUP_APP_NAME);
  manifest.format_version = BACKUP_FORMAT_VERSION;
  manifest.exported_at = core::now_rfc3339_ms(clock);
  manifest.scope = scope;
  manifest.backup_kind = backup_kind;
  manifest.old_limit = std::move(old_limit);
  manifest.new_limit = std::move(new_limit);
  manifest.item_count = items.size();
  // Each item raises one of the four kind counts, while item_count above is the list's length. Two
  // text items and one file add 2 to text_count and 1 to file_count, with item_count 3. With no
  // default case, a new kind would be counted in item_count alone until it gets a case here.
  for (const auto& item : items) {
    switch (item.item_kind) {
      case history::ClipboardItemKind::text: ++manifest.text_count; break;
      case history::ClipboardItemKind::rich_text: ++manifest.rich_text_count; break;
      case history::ClipboardItemKind::image: ++manifest.image_count; break;
      case history::ClipboardItemKind::file: ++manifest.file_count; break;
    }
  }
  return manifest;
}

}  // namespace marlovent::backup
