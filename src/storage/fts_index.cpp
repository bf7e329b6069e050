#include "storage/fts_index.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>

#include "core/perf_log.h"
#include "storage/fts_rebuild.h"

namespace marlovent::storage {
namespace {

constexpr std::string_view kInsertTrigger = R"sql(
CREATE TRIGGER trg_clipboard_items_search_ai AFTER INSERT ON clipboard_items
WHEN NEW.item_kind IN ('text', 'rich_text', 'file') OR (NEW.item_kind = 'image' AND COALESCE(NEW.ocr_text, '') <> '')
BEGIN
  INSERT INTO clipboard_search_fts(rowid, content)
  VALUES (NEW.id, CASE WHEN NEW.item_kind = 'image' THEN COALESCE(NEW.ocr_text, '') ELSE NEW.content END);
END;
)sql";

constexpr std::string_view kDropInsertTrigger = "DROP TRIGGER IF EXISTS trg_clipboard_items_search_ai;";

constexpr std::string_view kCreateTable =
    "\nCREATE VIRTUAL TABLE IF NOT EXISTS clipboard_search_fts USING fts5(content, tokenize = 'trigram');\n";

constexpr std::string_view kDropTriggers = R"sql(DROP TRIGGER IF EXISTS trg_clipboard_items_search_ai;
DROP TRIGGER IF EXISTS trg_clipboard_items_search_ad;
DROP TRIGGER IF EXISTS trg_clipboard_items_search_au;
)sql";

constexpr std::string_view kDeleteTrigger = R"sql(
CREATE TRIGGER trg_clipboard_items_search_ad AFTER DELETE ON clipboard_items
BEGIN
  DELETE FROM clipboard_search_fts WHERE rowid = OLD.id;
END;)sql";

constexpr std::string_view kDropDeleteTrigger = "DROP TRIGGER IF EXISTS trg_clipboard_items_search_ad;";

constexpr std::string_view kSetUpTail = R"sql(
CREATE TRIGGER trg_clipboard_items_search_au AFTER UPDATE OF content, item_kind, ocr_text ON clipboard_items
BEGIN
  DELETE FROM clipboard_search_fts WHERE rowid = OLD.id;
  INSERT INTO clipboard_search_fts(rowid, content)
  SELECT NEW.id, CASE WHEN NEW.item_kind = 'image' THEN COALESCE(NEW.ocr_text, '') ELSE NEW.content END
  WHERE NEW.item_kind IN ('text', 'rich_text', 'file') OR (NEW.item_kind = 'image' AND COALESCE(NEW.ocr_text, '') <> '');
END;
)sql";

constexpr std::string_view kExistsQuery =
    "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1";

constexpr std::string_view kSearchableCount =
    "SELECT COUNT(*) FROM clipboard_items WHERE item_kind IN ('text', 'rich_text', 'file') OR "
    "(item_kind = 'image' AND COALESCE(ocr_text, '') <> '')";

// The same count for the drift check at every open. NOT INDEXED keeps the
// planner off the item indexes: a query that consults their statistics
// marks the table for the PRAGMA optimize that closes the open, which then
// re-analyses the whole history at every start. The scan costs the same.
constexpr std::string_view kSearchableCountUnindexed =
    "SELECT COUNT(*) FROM clipboard_items NOT INDEXED WHERE item_kind IN ('text', 'rich_text', 'file') OR "
    "(item_kind = 'image' AND COALESCE(ocr_text, '') <> '')";

constexpr std::string_view kIndexedCount = "SELECT COUNT(*) FROM clipboard_search_fts";

// The searchable items added after a given id, as the insert trigger
// would have indexed them. The fills read the table in rowid order (NOT
// INDEXED leaves the planner the rowid alone): through the kind index the
// rows came newest first, and the index writes out its pending terms at
// every rowid lower than the last, which made a fill of 100,000 texts five
// times as slow.
constexpr std::string_view kIndexItemsAfter =
    "INSERT INTO clipboard_search_fts(rowid, content) SELECT id, CASE WHEN item_kind = 'image' THEN "
    "COALESCE(ocr_text, '') ELSE content END FROM clipboard_items NOT INDEXED WHERE id > ?1 AND (item_kind IN "
    "('text', 'rich_text', 'file') OR (item_kind = 'image' AND COALESCE(ocr_text, '') <> ''))";

constexpr std::string_view kFillIndex =
    "INSERT INTO clipboard_search_fts(rowid, content) SELECT id, CASE WHEN item_kind = 'image' THEN "
    "COALESCE(ocr_text, '') ELSE content END FROM clipboard_items NOT INDEXED WHERE item_kind IN ('text', "
    "'rich_text', 'file') OR (item_kind = 'image' AND COALESCE(ocr_text, '') <> '');\n";

// FTS5's pending-terms size ("hashsize"), stored in the index's config
// table when it is not the default.
constexpr std::string_view kStoredHashSize = "SELECT v FROM clipboard_search_fts_config WHERE k = 'hashsize'";
constexpr std::string_view kSetHashSize =
    "INSERT INTO clipboard_search_fts(clipboard_search_fts, rank) VALUES ('hashsize', ?1)";
constexpr std::string_view kForgetHashSize = "DELETE FROM clipboard_search_fts_config WHERE k = 'hashsize'";

constexpr std::string_view kDropTable = "DROP TABLE IF EXISTS clipboard_search_fts;";

std::string rebuild_batch() {
  return "BEGIN IMMEDIATE;\nDELETE FROM clipboard_search_fts;\n" + std::string(kFillIndex) + "COMMIT;\n";
}

// The triggers' drops and creates.
std::string trigger_batch() {
  return std::string(kDropTriggers) + std::string(kInsertTrigger) + std::string(kDeleteTrigger) +
         std::string(kSetUpTail);
}

// A trigger's text as SQLite keeps it in the schema: from CREATE to END,
// without the closing semicolon.
std::string stored_form(std::string_view created) {
  const std::size_t begin = created.find_first_not_of(" \t\r\n");
  std::size_t end = created.find_last_not_of(" \t\r\n;");
  if (begin == std::string_view::npos || end == std::string_view::npos) return {};
  return std::string(created.substr(begin, end + 1 - begin));
}

storage::SqliteResult<void> refuse_outside_transaction(storage::Connection& connection, std::string_view what) {
  if (!connection.autocommit()) return {};
  return std::unexpected(storage::SqliteError{SQLITE_MISUSE, std::string(what) + " only in a transaction"});
}

storage::SqliteResult<bool> fts_table_exists(storage::Connection& connection) {
  auto statement = connection.prepare(kExistsQuery);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind(1, "clipboard_search_fts"); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  return *row && statement->column_int64(0) != 0;
}

std::string_view word(bool value) { return value ? "true" : "false"; }

}  // namespace

storage::SqliteResult<std::int64_t> count_searchable_items(storage::Connection& connection) {
  return connection.query_int64(kSearchableCount);
}

storage::SqliteResult<std::optional<std::int64_t>> fts_index_drift(storage::Connection& connection) {
  // One read transaction: a save between the two counts would otherwise
  // look like drift.
  const bool own = connection.autocommit();
  if (own) {
    if (auto begun = connection.exec("BEGIN;"); !begun) return std::unexpected(std::move(begun.error()));
  }
  auto searchable = connection.query_int64(kSearchableCountUnindexed);
  auto indexed = searchable ? connection.query_int64(kIndexedCount) : storage::SqliteResult<std::int64_t>(0);
  if (own) (void)connection.exec("COMMIT;");
  if (!searchable) return std::unexpected(std::move(searchable.error()));
  if (!indexed) return std::unexpected(std::move(indexed.error()));
  if (*indexed == *searchable) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(*searchable);
}

storage::SqliteResult<void> run_fts_rebuild_batch(storage::Connection& connection) {
  const bool was_autocommit = connection.autocommit();
  auto ran = connection.exec(rebuild_batch());
  // A failure after our BEGIN leaves our transaction open; a caller's own
  // transaction (which makes BEGIN fail) is not ours to end.
  if (!ran && was_autocommit && !connection.autocommit()) (void)connection.exec("ROLLBACK;");
  return ran;
}

storage::SqliteResult<std::int64_t> hold_fts_insert_trigger(storage::Connection& connection) {
  // Outside a transaction another writer would insert unindexed rows.
  if (auto inside = refuse_outside_transaction(connection, "the insert trigger is held"); !inside) {
    return std::unexpected(std::move(inside.error()));
  }
  auto newest = connection.query_int64("SELECT COALESCE(MAX(id), 0) FROM clipboard_items");
  if (!newest) return std::unexpected(std::move(newest.error()));
  if (auto dropped = connection.exec(kDropInsertTrigger); !dropped) return std::unexpected(std::move(dropped.error()));
  return *newest;
}

namespace {

// The index's stored pending-terms size, none when it keeps the default.
storage::SqliteResult<std::optional<std::int64_t>> stored_hash_size(storage::Connection& connection) {
  auto read = connection.prepare(kStoredHashSize);
  if (!read) return std::unexpected(std::move(read.error()));
  auto row = read->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(read->column_int64(0));
}

storage::SqliteResult<void> set_hash_size(storage::Connection& connection, std::int64_t bytes) {
  auto set = connection.prepare(kSetHashSize);
  if (!set) return std::unexpected(std::move(set.error()));
  if (auto bound = set->bind(1, bytes); !bound) return std::unexpected(std::move(bound.error()));
  return set->run();
}

// Puts the stored setting back as it was. Setting it through the index
// (rather than only writing its row) also makes this connection read it
// again, so no later write here keeps the raised size in memory.
storage::SqliteResult<void> restore_hash_size(storage::Connection& connection, std::optional<std::int64_t> stored) {
  if (auto set = set_hash_size(connection, stored.value_or(FTS_DEFAULT_HASH_SIZE)); !set || stored) return set;
  return connection.exec(kForgetHashSize);
}

storage::SqliteResult<void> fill_items_after(storage::Connection& connection, std::int64_t newest) {
  auto fill = connection.prepare(kIndexItemsAfter);
  if (!fill) return std::unexpected(std::move(fill.error()));
  if (auto bound = fill->bind(1, newest); !bound) return std::unexpected(std::move(bound.error()));
  return fill->run();
}

}  // namespace

storage::SqliteResult<void> index_items_after_held_trigger(storage::Connection& connection, std::int64_t newest) {
  // The index writes its pending terms out as a segment whenever they pass
  // the pending-terms size; at the default a fill of 100,000 texts wrote
  // and merged a hundred segments. The size is raised for this fill only:
  // set in the caller's transaction, a failure or a crash before it is put
  // back rolls the stored value back with the rows.
  auto stored = stored_hash_size(connection);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (auto raised = set_hash_size(connection, FTS_FILL_HASH_SIZE); !raised) return raised;
  auto filled = fill_items_after(connection, newest);
  auto restored = restore_hash_size(connection, *stored);
  if (!filled) return filled;
  if (!restored) return restored;
  return connection.exec(kInsertTrigger);
}

storage::SqliteResult<void> hold_fts_delete_trigger(storage::Connection& connection) {
  // Outside a transaction another writer's deletes would leave their rows
  // in the index.
  if (auto inside = refuse_outside_transaction(connection, "the delete trigger is held"); !inside) return inside;
  return connection.exec(kDropDeleteTrigger);
}

storage::SqliteResult<void> rebuild_fts_after_held_delete(storage::Connection& connection) {
  if (auto inside = refuse_outside_transaction(connection, "the index is rebuilt after a held delete"); !inside) {
    return inside;
  }
  // Dropping the table frees its pages at once; emptying it row by row
  // would tokenise every text that went, which is the cost being avoided.
  const std::string rebuild =
      std::string(kDropTable) + std::string(kCreateTable) + std::string(kFillIndex) + std::string(kDeleteTrigger);
  return connection.exec(rebuild);
}

namespace {

// True when the file holds exactly the three triggers of this build. Every
// process that opens the store runs this check; only one whose triggers
// differ (a first open, an older build's, a fill cut short with the insert
// trigger held) writes the schema, so parallel opens do not queue for the
// write lock, nor make every other connection compile its statements again.
storage::SqliteResult<bool> triggers_current(storage::Connection& connection) {
  auto read = connection.prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_clipboard_items_search_%' "
      "ORDER BY name");
  if (!read) return std::unexpected(std::move(read.error()));
  const std::array<std::pair<std::string_view, std::string>, 3> wanted = {{
      {"trg_clipboard_items_search_ad", stored_form(kDeleteTrigger)},
      {"trg_clipboard_items_search_ai", stored_form(kInsertTrigger)},
      {"trg_clipboard_items_search_au", stored_form(kSetUpTail)},
  }};
  std::size_t seen = 0;
  for (;;) {
    auto row = read->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    if (seen == wanted.size() || read->column_text(0) != wanted[seen].first ||
        read->column_text(1) != wanted[seen].second) {
      return false;
    }
    ++seen;
  }
  return seen == wanted.size();
}

// The table and the triggers, written only where they differ. The check is
// made again under the write lock: another process may have set them up
// while this one waited. The drops and creates go in one transaction:
// between another process's drop and its create a trigger would otherwise
// be missing for a moment.
storage::SqliteResult<void> set_up_schema(storage::Connection& connection, bool table_exists) {
  auto current = triggers_current(connection);
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current && table_exists) return {};
  const bool own = connection.autocommit();
  std::optional<storage::Transaction> transaction;
  if (own) {
    auto begun = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
    if (!begun) return std::unexpected(std::move(begun.error()));
    transaction.emplace(std::move(*begun));
    current = triggers_current(connection);
    if (!current) return std::unexpected(std::move(current.error()));
  }
  if (auto created = connection.exec(kCreateTable); !created) return created;
  if (!*current) {
    if (auto triggers = connection.exec(trigger_batch()); !triggers) return triggers;
  }
  if (transaction) return transaction->commit();
  return {};
}

}  // namespace

storage::RepositoryResult<FtsInitializationReport> fts_initialization(
    storage::Connection& connection, const std::optional<std::filesystem::path>& database_path) {
  const core::PerfSpan span = core::start_perf_span("fts_initialization");

  auto existed = fts_table_exists(connection);
  if (!existed) return storage::database_failure(std::move(existed.error()));
  if (auto set_up = set_up_schema(connection, *existed); !set_up)
    return storage::database_failure(std::move(set_up.error()));

  FtsInitializationReport report;
  if (*existed && database_path.has_value()) {
    schedule_fts_drift_check(*database_path);
    report.drift_check_scheduled = true;
    report.background_rebuild = fts_rebuild_running().load();
    core::finish_perf_span(span, {{"rebuild_needed", "false"},
                                  {"background_rebuild", std::string(word(report.background_rebuild))},
                                  {"drift_check", "background"}});
    return report;
  }
  // Unindexed in both cases: a count through the item indexes would also
  // make the closing PRAGMA optimize analyse the history, and on a first
  // open of a large history that write would race the background rebuild's
  // write lock and fail the open.
  std::int64_t searchable = 0;
  if (!*existed) {
    auto counted = connection.query_int64(kSearchableCountUnindexed);
    if (!counted) return storage::database_failure(std::move(counted.error()));
    searchable = *counted;
    report.rebuild_needed = true;
  } else {
    // A table that exists was filled once; only when a fill failed or was
    // cut short (the background thread's transaction rolls back) do the
    // counts differ, and then the index would stay incomplete for good.
    auto drift = fts_index_drift(connection);
    if (!drift) return storage::database_failure(std::move(drift.error()));
    report.rebuild_needed = drift->has_value();
    searchable = drift->value_or(0);
  }

  if (report.rebuild_needed) {
    if (searchable > FTS_BACKGROUND_REBUILD_THRESHOLD && database_path.has_value()) {
      schedule_fts_rebuild(*database_path, searchable);
      report.mode = FtsRebuildMode::Background;
    } else {
      if (auto rebuilt = run_fts_rebuild_batch(connection); !rebuilt) {
        return storage::database_failure(std::move(rebuilt.error()));
      }
      report.mode = FtsRebuildMode::Inline;
    }
  }

  report.background_rebuild = fts_rebuild_running().load();
  core::finish_perf_span(span, {{"rebuild_needed", std::string(word(report.rebuild_needed))},
                                {"background_rebuild", std::string(word(report.background_rebuild))}});
  return report;
}

}  // namespace marlovent::storage
