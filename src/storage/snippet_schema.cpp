/*
 * Upgrades the snippets table in two ordered steps, columns and then an index, handing back the
 * first failure.
 */
#include "storage/snippet_schema.h"

#include <array>
#include <string_view>

#include "storage/schema_columns.h"

namespace marlovent::storage {
namespace {

// SQLite adds a NOT NULL column to an existing table only with a non-null default, so each such
// entry carries one.
constexpr std::array<std::string_view, 11> kSnippetColumns = {
    "trigger TEXT",
    "trigger_normalized TEXT",
    "trigger_kind TEXT NOT NULL DEFAULT 'text_expansion'",
    "enabled INTEGER NOT NULL DEFAULT 1",
    "category TEXT",
    "variables_json TEXT NOT NULL DEFAULT '[]'",
    "source_history_item_id INTEGER",
    "source_content_hash TEXT",
    "ai_generated INTEGER NOT NULL DEFAULT 0",
    "trigger_auto_generated INTEGER NOT NULL DEFAULT 1",
    "description TEXT",
};

// Rows with a null or empty trigger_normalized stay outside the index and may repeat; two rows
// holding 'sig' collide.
constexpr std::string_view kTriggerIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_snippets_trigger_normalized_unique "
    "ON snippets(trigger_normalized) "
    "WHERE trigger_normalized IS NOT NULL AND trigger_normalized != '';";

}  // namespace

storage::RepositoryResult<void> migrate_snippet_columns(storage::Connection& connection) {
  // Columns come first because the index refers to trigger_normalized, which an older table may
  // lack.
  if (auto added = storage::add_columns_if_missing(connection, "snippets", kSnippetColumns); !added) return added;
  return storage::from_sqlite(connection.exec(kTriggerIndex));
}

}  // namespace marlovent::storage
