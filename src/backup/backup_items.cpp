#include "backup/backup_items.h"

#include "history/file_items.h"
#include "history/rich_text_payload.h"
#include "history/store_queries.h"

namespace marlovent::backup {

BackupResult<BackupItemRow> map_backup_item_row(const storage::Statement& row) {
  BackupItemRow out;
  std::string kind;
  history::RowReader reader;
  reader.take(row.get_int64(0), out.id);
  reader.take(row.get_text(1), kind);
  reader.take(row.get_text(2), out.item.content);
  reader.take(row.get_text(3), out.item.content_hash);
  reader.take(row.get_text(4), out.item.created_at);
  reader.take(row.get_text(5), out.item.last_copied_at);
  reader.take(row.get_optional_text(6), out.item.pinned_at);
  reader.take(row.get_optional_text(7), out.item.image_file_name);
  reader.take(row.get_optional_text(8), out.item.image_mime);
  reader.take(row.get_optional_int64(9), out.item.image_width);
  reader.take(row.get_optional_int64(10), out.item.image_height);
  reader.take(row.get_optional_int64(11), out.item.image_byte_size);
  if (auto& failure = reader.failure()) return std::unexpected(HistoryBackupError::database(std::move(*failure)));
  out.item.item_kind = history::item_kind_from_db(kind);
  return out;
}

BackupResult<void> attach_backup_rich_text(storage::Connection& connection, std::int64_t item_id,
                                           HistoryBackupItem& item) {
  auto payload = history::read_rich_text_payload(connection, item_id);
  if (!payload) return std::unexpected(HistoryBackupError(std::move(payload.error())));
  if (!*payload) return std::unexpected(HistoryBackupError::invalid_item());
  item.content = std::move((*payload)->plain_text);
  item.html_byte_size = (*payload)->html_format ? static_cast<std::int64_t>((*payload)->html_format->size()) : 0;
  item.rtf_byte_size = (*payload)->rtf_content ? static_cast<std::int64_t>((*payload)->rtf_content->size()) : 0;
  item.html_format = std::move((*payload)->html_format);
  item.rtf_content = std::move((*payload)->rtf_content);
  return {};
}

BackupResult<void> complete_backup_item(storage::Connection& connection, std::int64_t item_id,
                                        HistoryBackupItem& item) {
  switch (item.item_kind) {
    case history::ClipboardItemKind::rich_text: return attach_backup_rich_text(connection, item_id, item);
    case history::ClipboardItemKind::file: {
      auto files = history::attach_file_items<HistoryBackupFileItem>(connection, item_id);
      if (!files) return std::unexpected(HistoryBackupError(std::move(files.error())));
      item.file_items = std::move(*files);
      return {};
    }
    case history::ClipboardItemKind::text:
    case history::ClipboardItemKind::image: return {};
  }
  return {};
}

}  // namespace marlovent::backup
