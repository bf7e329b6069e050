#pragma once

#include <span>
#include <string>
#include <string_view>

namespace marlovent::storage {

// The statement texts of the schema sequence, in the order it runs them.
// There is no schema version: every statement is idempotent and the whole
// sequence runs at every open.

// `clipboard_items`, its first index and `app_settings` (run after the
// connection pragmas, before the item column steps).
std::string_view base_schema_sql();

// Column definitions added to tables of older databases, each run as
// "ALTER TABLE <table> ADD COLUMN <definition>" when the column is missing.
std::span<const std::string_view> clipboard_item_column_definitions();        // 14
std::span<const std::string_view> work_snapshot_group_column_definitions();   // 7
std::span<const std::string_view> local_ai_analysis_column_definitions();     // 10
std::span<const std::string_view> image_search_index_column_definitions();    // 9

// Every other table and index. Runs after the item column steps, so each
// index finds its columns. The status index of `image_search_index` is not
// here: it names columns that only its own column steps add to an older
// table, so it is created after them (image_search_index_status_index_sql).
std::string main_schema_sql();

std::string_view work_snapshot_groups_ai_status_index_sql();
std::string_view local_ai_analysis_indexable_index_sql();
std::string_view image_search_index_table_sql();
std::string_view image_search_index_status_index_sql();

}  // namespace marlovent::storage
