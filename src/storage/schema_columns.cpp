/*
 * Reads which columns a table has and adds those it lacks, so a column step can be repeated on a
 * database that already took it. add_columns_if_missing builds each ALTER statement,
 * add_column_if_missing decides whether to run it, and both rely on table_column_names to refuse
 * an unlisted table. The columns are read again for each definition, so a step sees what the one
 * before it added.
 */
#include "storage/schema_columns.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace marlovent::storage {
namespace {

// A table needs its entry here before column steps can run on it. Keep the array's size equal to
// the entries: a larger one would leave empty names at the end, and "" would then pass as a schema
// table.
constexpr std::array<std::string_view, 16> kSchemaTables = {
    "clipboard_items",
    "app_settings",
    "clipboard_usage_stats",
    "dismissed_snippet_suggestions",
    "clipboard_file_items",
    "clipboard_rich_text_items",
    "local_ai_analysis_cache",
    "semantic_search_embeddings",
    "local_ai_user_overrides",
    "image_search_index",
    "snippets",
    "work_snapshot_groups",
    "work_snapshot_versions",
    "collection_boards",
    "collection_items",
    "collection_file_items",
};

// "status TEXT NOT NULL" gives "status"; text without a blank comes back whole. A definition must
// not start with a blank, since the empty word matches no column and the ALTER would run even when
// the column exists.
std::string_view first_word(std::string_view text) {
  const auto end = text.find_first_of(" \t\n");
  return text.substr(0, end);
}

}  // namespace

std::span<const std::string_view> schema_table_names() { return kSchemaTables; }

bool is_schema_table_name(std::string_view table) {
  return std::find(kSchemaTables.begin(), kSchemaTables.end(), table) != kSchemaTables.end();
}

// For a listed table that the database does not have, table_info returns no rows, so the result is
// an empty list, not an error.
RepositoryResult<std::vector<std::string>> table_column_names(Connection& connection, std::string_view table) {
  const auto known = std::find(kSchemaTables.begin(), kSchemaTables.end(), table);
  if (known == kSchemaTables.end()) {
    return std::unexpected(ClipboardRepositoryError::database(
        SqliteError{SQLITE_MISUSE, "table_info asked for a table that is not a schema table"}));
  }
  // The name spliced in is our own constant, not the caller's text.
  std::string sql = "PRAGMA table_info(";
  sql += *known;
  sql += ")";
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  std::vector<std::string> names;
  for (;;) {
    auto row = statement->step();
    if (!row) return database_failure(std::move(row.error()));
    if (!*row) break;
    // In a table_info row, column 0 is the position and column 1 the name.
    auto name = statement->get_text(1);
    if (!name) return database_failure(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

RepositoryResult<void> add_column_if_missing(Connection& connection, std::string_view table,
                                             std::string_view column, std::string_view alter_statement) {
  auto names = table_column_names(connection, table);
  if (!names) return std::unexpected(std::move(names.error()));
  if (std::find(names->begin(), names->end(), column) != names->end()) return {};
  auto statement = connection.prepare(alter_statement);
  if (!statement) return database_failure(std::move(statement.error()));
  return from_sqlite(statement->run());
}

RepositoryResult<void> add_columns_if_missing(Connection& connection, std::string_view table,
                                              std::span<const std::string_view> definitions) {
  for (const std::string_view definition : definitions) {
    std::string statement = "ALTER TABLE ";
    statement += table;
    statement += " ADD COLUMN ";
    statement += definition;
    // The table's name is already in the statement, but nothing prepares that text until
    // table_column_names has accepted the name.
    if (auto added = add_column_if_missing(connection, table, first_word(definition), statement); !added) {
      return added;
    }
  }
  return {};
}

}  // namespace marlovent::storage
