/*
 * Builds temporary triggers that run each owner's delete statements, and the insert that fires
 * them. Registration sends the view and two triggers for the owner, one for each scope. Announcing
 * a scope then inserts its word into the view, and the triggers whose WHEN clause matches that
 * word run their bodies. Both sides take the word from scope_word, so trigger and insert cannot
 * drift apart in spelling.
 */
#include "storage/item_rows.h"

#include <algorithm>
#include <string>

namespace marlovent::storage {
namespace {

// WHERE 0 keeps the view empty; its one column exists so that the insert has somewhere to put the
// word the triggers read as NEW.scope.
constexpr std::string_view kView =
    "CREATE TEMP VIEW IF NOT EXISTS item_rows_gone AS SELECT '' AS scope WHERE 0;";

std::string_view scope_word(ItemRowsGone gone) { return gone == ItemRowsGone::All ? "all" : "orphans"; }

// Name "notes" with Orphans gives the trigger item_rows_gone_notes_orphans. SQLite wants a
// semicolon after the last statement before END, so one is added when the body lacks it.
std::string trigger_sql(std::string_view name, ItemRowsGone gone, std::string_view body) {
  const std::string_view scope = scope_word(gone);
  std::string sql = "CREATE TEMP TRIGGER IF NOT EXISTS item_rows_gone_";
  sql.append(name).append("_").append(scope);
  sql.append(" INSTEAD OF INSERT ON item_rows_gone WHEN NEW.scope = '").append(scope).append("' BEGIN ");
  sql.append(body);
  if (!body.ends_with(';')) sql.push_back(';');
  sql.append(" END;");
  return sql;
}

}  // namespace

RepositoryResult<void> add_item_rows_cleanup(Connection& connection, const ItemRowsCleanup& cleanup) {
  // The name becomes part of a trigger's name: our constant, kept to one shape.
  const bool plain_name = !cleanup.name.empty() && std::all_of(cleanup.name.begin(), cleanup.name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
  });
  if (!plain_name) {
    return std::unexpected(ClipboardRepositoryError::database(
        SqliteError{1, "item rows clean-up name \"" + std::string(cleanup.name) + "\" is not plain"}));
  }
  // The view comes first in the batch, as both triggers are created on it.
  std::string sql(kView);
  sql += trigger_sql(cleanup.name, ItemRowsGone::Orphans, cleanup.orphans);
  sql += trigger_sql(cleanup.name, ItemRowsGone::All, cleanup.all);
  return from_sqlite(connection.exec(sql));
}

RepositoryResult<void> run_item_rows_cleanups(Connection& connection, ItemRowsGone gone) {
  // A view without a trigger refuses the insert, and a connection handed
  // nothing has neither.
  auto handed = connection.query_int64(
      "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger' AND tbl_name = 'item_rows_gone'");
  if (!handed) return database_failure(std::move(handed.error()));
  if (*handed == 0) return {};
  std::string sql = "INSERT INTO item_rows_gone (scope) VALUES ('";
  sql.append(scope_word(gone)).append("');");
  return from_sqlite(connection.exec(sql));
}

}  // namespace marlovent::storage
