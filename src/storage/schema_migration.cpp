/*
 * Brings a database to the present schema through a fixed sequence of SQL batches and column
 * steps. Tables come first, then the columns an older table may lack, then the indexes that depend
 * on them. The first failure is returned at once and the later steps do not run, so a new step
 * belongs after whatever it builds on.
 */
#include "storage/schema_migration.h"

#include <string>

#include "storage/snippet_schema.h"
#include "storage/connection_settings.h"
#include "storage/schema_columns.h"
#include "storage/schema_statements.h"

namespace marlovent::storage {

// Applies the connection settings before any schema step; apply_schema_steps alone leaves them
// untouched.
RepositoryResult<void> migrate_schema(Connection& connection) {
  if (auto ran = from_sqlite(connection.exec(kConnectionPragmas)); !ran) return ran;
  return apply_schema_steps(connection);
}

RepositoryResult<void> apply_schema_steps(Connection& connection) {
  std::string first_batch(base_schema_sql());
  if (auto ran = from_sqlite(connection.exec(first_batch)); !ran) return ran;

  // The item columns come before the main batch: its indexes name them.
  if (auto added = add_columns_if_missing(connection, "clipboard_items", clipboard_item_column_definitions());
      !added) {
    return added;
  }
  if (auto ran = from_sqlite(connection.exec(main_schema_sql())); !ran) return ran;

  if (auto added =
          add_columns_if_missing(connection, "work_snapshot_groups", work_snapshot_group_column_definitions());
      !added) {
    return added;
  }
  if (auto ran = from_sqlite(connection.exec(work_snapshot_groups_ai_status_index_sql())); !ran) return ran;

  if (auto added =
          add_columns_if_missing(connection, "local_ai_analysis_cache", local_ai_analysis_column_definitions());
      !added) {
    return added;
  }
  if (auto ran = from_sqlite(connection.exec(local_ai_analysis_indexable_index_sql())); !ran) return ran;

  // The table has to exist before its column step: without it no column would be found, and the
  // first ALTER TABLE would fail.
  if (auto ran = from_sqlite(connection.exec(image_search_index_table_sql())); !ran) return ran;
  if (auto added =
          add_columns_if_missing(connection, "image_search_index", image_search_index_column_definitions());
      !added) {
    return added;
  }
  // Only now does an older image_search_index have status and updated_at.
  if (auto ran = from_sqlite(connection.exec(image_search_index_status_index_sql())); !ran) return ran;

  // Reached only when each step above succeeded, so this result stands for the whole sequence.
  return storage::migrate_snippet_columns(connection);
}

}  // namespace marlovent::storage
