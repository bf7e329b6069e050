/*
 * Writes imported history rows through five statements prepared on first use, and takes the item
 * table's own indexes away for the length of a bulk load. insert_item and insert_image return the
 * row id that insert_rich_text needs; stored_pin and take_pin deal with an item whose content hash
 * is already there. hold_item_indexes reads and drops the indexes, and rebuild_item_indexes runs
 * their stored SQL again. Until then the list passed between the two is the only record of them,
 * short of a rollback.
 */
#include "history/item_import.h"

#include <sqlite3.h>

#include <iterator>

#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

// Indexed by Which, so the entries stand in the order of its enumerators; the assertion in
// prepared compares only the counts and would not notice two entries swapped.
constexpr std::string_view kSql[] = {
    "SELECT pinned_at FROM clipboard_items WHERE content_hash = ?1",
    "UPDATE clipboard_items SET pinned_at = ?1 WHERE content_hash = ?2",
    "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at, pinned_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
    "image_height, image_byte_size, created_at, last_copied_at, pinned_at) "
    "VALUES ('', ?1, 'image', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
    "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, rtf_content, "
    "html_byte_size, rtf_byte_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
};

std::int64_t byte_length(const std::optional<std::string>& part) {
  return part ? static_cast<std::int64_t>(part->size()) : 0;
}

// Runs `statement` again with `values` bound to ?1, ?2, ...
template <class... Args>
storage::SqliteResult<void> run_again(storage::Statement& statement, const Args&... values) {
  // SQLite refuses to bind to a statement that has been stepped and not reset, and the last run
  // may have left it so.
  statement.reset();
  if (auto bound = statement.bind_all(values...); !bound) return bound;
  return statement.run();
}

// Every index of the table but the one its unique content hash makes,
// which the duplicate test reads and no statement can drop.
constexpr std::string_view kItemIndexes =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'clipboard_items' AND sql IS NOT NULL "
    "ORDER BY rowid";

// ANALYZE makes sqlite_stat1, so a database may lack it, and preparing a SELECT on a missing table
// fails.
constexpr std::string_view kStatisticsTable =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'";

storage::SqliteResult<void> refuse_outside_transaction(storage::Connection& connection) {
  if (!connection.autocommit()) return {};
  return std::unexpected(storage::SqliteError{SQLITE_MISUSE, "the item indexes are held only in a transaction"});
}

// Names are SQLite's own from sqlite_master; quoted all the same.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    // An inner quote is doubled, as SQL asks: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + '"';
}

}  // namespace

storage::SqliteResult<HeldItemIndexes> hold_item_indexes(storage::Connection& connection) {
  if (auto inside = refuse_outside_transaction(connection); !inside) return std::unexpected(inside.error());
  HeldItemIndexes held;
  std::vector<std::string> names;
  {
    // The block ends the listing before the drops: SQLite refuses DROP INDEX while a SELECT on the
    // same connection is still running.
    auto list = connection.prepare(kItemIndexes);
    if (!list) return std::unexpected(std::move(list.error()));
    for (;;) {
      auto row = list->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      constexpr storage::SelectColumns kIndex(kItemIndexes);
      auto name = list->get_text(kIndex["name"]);
      auto sql = list->get_text(kIndex["sql"]);
      if (!name) return std::unexpected(std::move(name.error()));
      if (!sql) return std::unexpected(std::move(sql.error()));
      names.push_back(std::move(*name));
      held.create_sql.push_back(std::move(*sql));
    }
  }
  auto has_statistics = connection.query_int64(kStatisticsTable);
  if (!has_statistics) return std::unexpected(std::move(has_statistics.error()));
  for (const auto& name : names) {
    if (*has_statistics != 0) {
      // Read before the drop, because DROP INDEX also deletes the index's rows from sqlite_stat1.
      constexpr std::string_view kStatSelect = "SELECT tbl, idx, stat FROM sqlite_stat1 WHERE idx = ?1";
      constexpr storage::SelectColumns kStat(kStatSelect);
      auto read = connection.prepare(kStatSelect);
      if (!read) return std::unexpected(std::move(read.error()));
      if (auto bound = read->bind_all(name); !bound) return std::unexpected(std::move(bound.error()));
      for (;;) {
        auto row = read->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        held.statistics.push_back(
            {read->column_text(kStat["tbl"]), read->column_text(kStat["idx"]), read->column_text(kStat["stat"])});
      }
    }
    // A failure here returns no list, so the indexes dropped in earlier rounds come back only when
    // the caller rolls the transaction back.
    if (auto dropped = connection.exec("DROP INDEX " + quoted_name(name) + ";"); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
  }
  return held;
}

storage::SqliteResult<void> rebuild_item_indexes(storage::Connection& connection, const HeldItemIndexes& held) {
  if (auto inside = refuse_outside_transaction(connection); !inside) return inside;
  // Runs in the order the indexes were listed. CREATE INDEX fails on a name that still exists, so
  // a held list can be rebuilt only once.
  for (const auto& sql : held.create_sql) {
    if (auto created = connection.exec(sql + ";"); !created) return created;
  }
  // CREATE INDEX writes nothing to sqlite_stat1, so the saved rows are put back here. With none
  // saved the table is not touched, as it may not exist.
  for (const auto& [table, index, stat] : held.statistics) {
    auto insert = connection.prepare("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?1, ?2, ?3)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    if (auto bound = insert->bind_all(table, index, stat); !bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

// The pointer leads into statements_ and stays good while this object lives. A failed prepare
// leaves the slot empty, so the next call tries again. The statement comes back as its last use
// left it, and callers reset it.
storage::SqliteResult<storage::Statement*> ItemImportStatements::prepared(Which which) {
  static_assert(std::size(kSql) == count);
  auto& slot = statements_[which];
  if (!slot) {
    auto statement = connection_.prepare(kSql[which]);
    if (!statement) return std::unexpected(std::move(statement.error()));
    slot.emplace(std::move(*statement));
  }
  return &*slot;
}

// Steps the statement itself because it needs the row. No row gives stored false; a row with a
// NULL pinned_at gives stored true and no pin; a row with a time gives both.
storage::SqliteResult<StoredPin> ItemImportStatements::stored_pin(std::string_view content_hash) {
  auto select = prepared(find_pin);
  if (!select) return std::unexpected(std::move(select.error()));
  storage::Statement& statement = **select;
  statement.reset();
  if (auto bound = statement.bind_all(content_hash); !bound) return std::unexpected(std::move(bound.error()));
  auto row = statement.step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return StoredPin{};
  auto pinned = statement.get_optional_text(0);
  // The text is taken out first, as a reset ends the row it is read from. Resetting ahead of the
  // error check ends the read on both paths.
  statement.reset();
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  return StoredPin{true, std::move(*pinned)};
}

storage::SqliteResult<void> ItemImportStatements::take_pin(std::string_view content_hash,
                                                           std::string_view pinned_at) {
  auto update = prepared(pin);
  if (!update) return std::unexpected(std::move(update.error()));
  // The time is ?1 and the hash ?2, the reverse of this method's arguments. A hash that matches no
  // row is still a success.
  return run_again(**update, pinned_at, content_hash);
}

storage::SqliteResult<std::int64_t> ItemImportStatements::insert_item(std::string_view content,
                                                                       std::string_view content_hash,
                                                                       std::string_view kind,
                                                                       const ImportedItemTimes& times) {
  auto insert = prepared(item);
  if (!insert) return std::unexpected(std::move(insert.error()));
  if (auto ran = run_again(**insert, content, content_hash, kind, times.created_at, times.last_copied_at,
                           times.pinned_at);
      !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  // This is the rowid of the connection's latest insert, so no other insert may run on the
  // connection between the run above and this line.
  return connection_.last_insert_rowid();
}

storage::SqliteResult<std::int64_t> ItemImportStatements::insert_image(const ImportedImageRow& row,
                                                                        const ImportedItemTimes& times) {
  auto insert = prepared(image);
  if (!insert) return std::unexpected(std::move(insert.error()));
  if (auto ran = run_again(**insert, row.content_hash, row.file_name, row.mime, row.width, row.height,
                           row.byte_size, times.created_at, times.last_copied_at, times.pinned_at);
      !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return connection_.last_insert_rowid();
}

storage::SqliteResult<void> ItemImportStatements::insert_rich_text(std::int64_t item_id,
                                                                   const RichTextPayload& payload) {
  auto insert = prepared(rich);
  if (!insert) return std::unexpected(std::move(insert.error()));
  // The two sizes are worked out from the payload here, so they agree with the parts stored beside
  // them; an absent part counts 0 bytes.
  return run_again(**insert, item_id, payload.plain_text, payload.html_format, payload.rtf_content,
                   byte_length(payload.html_format), byte_length(payload.rtf_content));
}

}  // namespace marlovent::history
