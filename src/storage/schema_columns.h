#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The tables the store's schema sequence creates. PRAGMA statements cannot
// take bound parameters, so their table name is spliced into the SQL text:
// only a name from this list is ever spliced.
std::span<const std::string_view> schema_table_names();
bool is_schema_table_name(std::string_view table);

// The column names of a schema table, in table order.
RepositoryResult<std::vector<std::string>> table_column_names(Connection& connection, std::string_view table);

// One idempotent column step: runs `alter_statement` only when `table` has
// no column named exactly `column` (byte for byte). An existing column is
// left as it is, whatever its definition. A table name off the list above
// is refused as a Database error (SQLITE_MISUSE) before any SQL runs.
RepositoryResult<void> add_column_if_missing(Connection& connection, std::string_view table,
                                             std::string_view column, std::string_view alter_statement);

// Runs "ALTER TABLE <table> ADD COLUMN <definition>" through
// add_column_if_missing for each definition in order; the column name is
// the definition's first word. Stops at the first failure.
RepositoryResult<void> add_columns_if_missing(Connection& connection, std::string_view table,
                                              std::span<const std::string_view> definitions);

}  // namespace marlovent::storage
