/*
 * Records how history items are used and switches their pins. A use is folded into the item's
 * statistics row by one upsert, so it needs no prior read. A pin toggle depends on the stored
 * value, so it reads, writes and commits in one transaction, then reads the item back for the
 * caller. Both hold the repository's lock while they touch the database.
 */
#include "history/usage.h"

#include "core/time.h"
#include "history/item_reader.h"

namespace marlovent::history {

using storage::database_failure;

storage::RepositoryResult<void> record_item_usage(storage::ClipboardRepository& repository, std::int64_t id,
                                                  ItemUsageKind kind, std::string_view used_at) {
  // The UTC calendar date is the first ten bytes of the stored form; a text
  // that is shorter, or whose tenth byte ends inside a character, is kept whole.
  const bool cut = used_at.size() >= 10 &&
                   (used_at.size() == 10 || (static_cast<unsigned char>(used_at[10]) & 0xC0) != 0x80);
  // From 2024-05-01T09:30:00.000Z this takes 2024-05-01. The result is a view into used_at, so no
  // copy is made.
  const std::string_view used_date = cut ? used_at.substr(0, 10) : used_at;
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // A first use inserts the row with a date count of 1. On conflict, bare column names mean the
  // old row and excluded the new values, so the CASE still compares the previous date: uses on 1
  // May, 1 May and 2 May leave the count at 1, 1 and 2.
  auto statement = (*guard)->prepare(
      "INSERT INTO clipboard_usage_stats (item_id, paste_count, copy_count, drag_paste_count, last_used_at, "
      "used_date_count, last_used_date) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6) "
      "ON CONFLICT(item_id) DO UPDATE SET paste_count = paste_count + excluded.paste_count, "
      "copy_count = copy_count + excluded.copy_count, "
      "drag_paste_count = drag_paste_count + excluded.drag_paste_count, last_used_at = excluded.last_used_at, "
      "used_date_count = used_date_count + CASE WHEN last_used_date IS NULL OR last_used_date != "
      "excluded.last_used_date THEN 1 ELSE 0 END, last_used_date = excluded.last_used_date");
  if (!statement) return database_failure(std::move(statement.error()));
  // The kind becomes 1 in its own counter and 0 in the others, so the same values serve as
  // starting counts and as increments.
  auto bound = statement->bind_all(id, kind == ItemUsageKind::Paste ? 1 : 0, kind == ItemUsageKind::Copy ? 1 : 0,
                                   kind == ItemUsageKind::DragPaste ? 1 : 0, used_at, used_date);
  if (!bound) return database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  return {};
}

storage::RepositoryResult<std::optional<HistoryItem>> toggle_history_item_pin(
    storage::ClipboardRepository& repository, std::int64_t id) {
  // Taken before the lock, so a wait for the mutex does not shift the pin time.
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // The write lock first: a read left open would have to become a write,
  // which SQLite refuses at once, without the busy wait, while another
  // connection writes.
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return database_failure(std::move(transaction.error()));
  auto select = connection.prepare("SELECT pinned_at FROM clipboard_items WHERE id = ?1");
  if (!select) return database_failure(std::move(select.error()));
  if (auto bound = select->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = select->step();
  if (!row) return database_failure(std::move(row.error()));
  // An unknown id is a success with an empty optional, returned before any write.
  if (!*row) return std::optional<HistoryItem>{};
  const bool pinned = !select->column_is_null(0);
  // A stepped SELECT stays active until it is reset; this ends the read before the update and the
  // commit.
  select->reset();
  auto update = connection.prepare("UPDATE clipboard_items SET pinned_at = ?1 WHERE id = ?2");
  if (!update) return database_failure(std::move(update.error()));
  // NULL means unpinned, so a pinned item loses its old time and pinning it again stores a new
  // one.
  const std::optional<std::string> value = pinned ? std::nullopt : std::optional<std::string>(now);
  if (auto bound = update->bind_all(value, id); !bound) return database_failure(std::move(bound.error()));
  if (auto ran = update->run(); !ran) return database_failure(std::move(ran.error()));
  if (auto committed = transaction->commit(); !committed) return database_failure(std::move(committed.error()));
  // Runs after the commit but under the same guard, so no other mutex holder can change the item
  // in between. An error here does not undo the toggle.
  return read_history_item(connection, repository.images_dir(), id);
}

}  // namespace marlovent::history
