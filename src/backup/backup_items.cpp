/*
 * Reads history rows from SQLite into backup entries in two stages. read_backup_item_row fills the
 * id and the entry's own columns, reusing the strings already in `out`; complete_backup_item then
 * goes by item_kind and fetches, by the item's id, what lies outside the row. The second stage
 * needs the item_kind set by the first, and the first wipes what the second added, so one
 * BackupItemRow can serve a whole walk.
 */
#include "backup/backup_items.h"

#include <sqlite3.h>

#include "history/file_items.h"
#include "history/rich_text_payload.h"
#include "history/store_queries.h"

namespace marlovent::backup {

namespace {

// The view points into SQLite's own buffer and lasts until the statement moves on or the column is
// converted, so callers use it at once. The byte count is asked for after the text, so that it
// counts the UTF-8 form. A NULL column gives an empty view.
std::string_view raw_text(const storage::Statement& row, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
  return {text == nullptr ? "" : text, static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), index))};
}

// A text column into `out`, which keeps its capacity. Any other type fails
// with the error the statement's own reader gives.
storage::SqliteResult<void> take_text(const storage::Statement& row, int index, std::string& out) {
  if (row.column_type(index) != SQLITE_TEXT) {
    auto refused = row.get_text(index);
    if (!refused) return std::unexpected(std::move(refused.error()));
  }
  out.assign(raw_text(row, index));
  return {};
}

storage::SqliteResult<void> take_optional_text(const storage::Statement& row, int index,
                                               std::optional<std::string>& out) {
  const int type = row.column_type(index);
  if (type == SQLITE_NULL) {
    out.reset();
    return {};
  }
  if (type != SQLITE_TEXT) {
    auto refused = row.get_optional_text(index);
    if (!refused) return std::unexpected(std::move(refused.error()));
  }
  // Assigning into a string that is already there reuses its buffer; a NULL column above gives
  // that buffer up.
  if (!out) out.emplace();
  out->assign(raw_text(row, index));
  return {};
}

}  // namespace

BackupResult<void> read_backup_item_row(const storage::Statement& row, BackupItemRow& out) {
  HistoryBackupItem& item = out.item;
  // What completing an earlier row added.
  item.file_items.clear();
  item.html_format.reset();
  item.rtf_content.reset();
  item.html_byte_size.reset();
  item.rtf_byte_size.reset();
  history::RowReader reader;
  reader.take(row.get_int64(0), out.id);
  // The kind is not stored here: get_text runs just for a column that is not text, to put its
  // error into the reader.
  if (row.column_type(1) != SQLITE_TEXT) {
    std::string kind;
    reader.take(row.get_text(1), kind);
  }
  storage::SqliteResult<void> texts = take_text(row, 2, item.content);
  // A text failure skips the remaining text columns, while the integer columns below are still
  // read.
  if (texts) texts = take_text(row, 3, item.content_hash);
  if (texts) texts = take_text(row, 4, item.created_at);
  if (texts) texts = take_text(row, 5, item.last_copied_at);
  if (texts) texts = take_optional_text(row, 6, item.pinned_at);
  if (texts) texts = take_optional_text(row, 7, item.image_file_name);
  if (texts) texts = take_optional_text(row, 8, item.image_mime);
  reader.take(row.get_optional_int64(9), item.image_width);
  reader.take(row.get_optional_int64(10), item.image_height);
  reader.take(row.get_optional_int64(11), item.image_byte_size);
  // A failure of the id, the kind or an integer is reported ahead of a text failure, whichever
  // column came first. In both cases `out` stays partly filled, with item_kind not updated.
  if (auto& failure = reader.failure()) return std::unexpected(HistoryBackupError::database(std::move(*failure)));
  if (!texts) return std::unexpected(HistoryBackupError::database(std::move(texts.error())));
  item.item_kind = history::item_kind_from_db(raw_text(row, 1));
  return {};
}

BackupResult<BackupItemRow> map_backup_item_row(const storage::Statement& row) {
  BackupItemRow out;
  if (auto read = read_backup_item_row(row, out); !read) return std::unexpected(std::move(read.error()));
  return out;
}

BackupResult<void> attach_backup_rich_text(storage::Connection& connection, std::int64_t item_id,
                                           HistoryBackupItem& item) {
  auto payload = history::read_rich_text_payload(connection, item_id);
  if (!payload) return std::unexpected(HistoryBackupError(std::move(payload.error())));
  if (!*payload) return std::unexpected(HistoryBackupError::invalid_item());
  item.content = std::move((*payload)->plain_text);
  // The sizes are taken before the moves below empty the strings. A missing part counts as 0, not
  // as no value: 120 bytes of HTML without RTF give 120 and 0.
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
