#pragma once

// Turning history rows into backup entries: the columns every backup row
// selection reads, the mapping of one row, and the completion of rich-text
// and file-list entries from their child tables. The caller holds the
// store's mutex and passes its connection.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_records.h"
#include "storage/sqlite.h"

namespace marlovent::backup {

// The twelve columns of a backup row selection, in the order
// map_backup_item_row reads them.
inline constexpr std::string_view BACKUP_ITEM_COLUMNS =
    "id, item_kind, content, content_hash, created_at, last_copied_at, pinned_at, image_file_name, image_mime, "
    "image_width, image_height, image_byte_size";

struct BackupItemRow {
  std::int64_t id = 0;
  HistoryBackupItem item;
};

// The row's id and its entry with no file items and no rich-text parts.
BackupResult<BackupItemRow> map_backup_item_row(const storage::Statement& row);
// The same into `out`, whose strings keep their capacity, so that a walk
// over every row allocates nothing per row.
BackupResult<void> read_backup_item_row(const storage::Statement& row, BackupItemRow& out);

// Sets content to the rich row's plain text, the two parts where present
// and both sizes; an item without a rich row is InvalidItem.
BackupResult<void> attach_backup_rich_text(storage::Connection& connection, std::int64_t item_id,
                                           HistoryBackupItem& item);

// attach_backup_rich_text for rich text, the stored file rows for file
// lists, nothing for the other kinds.
BackupResult<void> complete_backup_item(storage::Connection& connection, std::int64_t item_id, HistoryBackupItem& item);

// Runs a selection of BACKUP_ITEM_COLUMNS bound to `values` and hands
// `visit` each row as map_backup_item_row reads it, in row order; the first
// failure, of a step or of `visit`, ends the walk.
template <class Visit, class... Args>
BackupResult<void> for_each_backup_item_row(storage::Connection& connection, std::string_view sql, Visit&& visit,
                                            const Args&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  if (auto bound = statement->bind_all(values...); !bound) {
    return std::unexpected(HistoryBackupError::database(std::move(bound.error())));
  }
  BackupItemRow row;
  for (;;) {
    auto step = statement->step();
    if (!step) return std::unexpected(HistoryBackupError::database(std::move(step.error())));
    if (!*step) return {};
    if (auto read = read_backup_item_row(*statement, row); !read) return read;
    if (BackupResult<void> visited = visit(row); !visited) return visited;
  }
}

// The same selection with every entry completed, in row order.
template <class... Args>
BackupResult<std::vector<HistoryBackupItem>> read_completed_backup_items(storage::Connection& connection,
                                                                         std::string_view sql, const Args&... values) {
  std::vector<BackupItemRow> rows;
  auto walked = for_each_backup_item_row(
      connection, sql,
      [&](BackupItemRow& row) -> BackupResult<void> {
        rows.push_back(std::move(row));
        return {};
      },
      values...);
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::vector<HistoryBackupItem> items;
  items.reserve(rows.size());
  for (auto& row : rows) {
    if (auto completed = complete_backup_item(connection, row.id, row.item); !completed) {
      return std::unexpected(std::move(completed.error()));
    }
    items.push_back(std::move(row.item));
  }
  return items;
}

}  // namespace marlovent::backup
