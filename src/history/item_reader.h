#pragma once

// Turns rows of a history select into HistoryItem values. None of these
// takes the store's lock: the caller holds it for the whole call and passes
// the locked connection.
//
// Every statement handed to read_items returns the columns of the history
// row, HISTORY_ROW_COLUMNS in that order; history_row_columns builds that
// list and map_history_item_row reads it by name. A statement that asks for
// more columns puts them after these.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "history/privacy_rules.h"
#include "history/item_records.h"
#include "storage/clipboard_repository.h"
#include "storage/select_columns.h"

namespace marlovent::history {

// One SQL parameter value, bound in order to ?1..?n.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::byte>>;

inline constexpr std::string_view HISTORY_ROW_COLUMNS =
    "id, item_kind, content, created_at, last_copied_at, pinned_at, image_file_name, image_width, image_height, "
    "image_byte_size, source_app_label, source_app_key, source_app_private, ocr_text, ocr_status, ocr_error, "
    "ocr_updated_at, local_ai_label, local_ai_summary, local_ai_keywords_json, local_ai_status, content_hash";
inline constexpr std::size_t HISTORY_ROW_COLUMN_COUNT =
    static_cast<std::size_t>(storage::SelectColumns(HISTORY_ROW_COLUMNS).size());
// Ids per IN (...) query of the enrichment readers.
inline constexpr std::size_t ENRICHMENT_CHUNK_SIZE = 500;

// The column expressions of the history row, each prefixed with `alias` +
// "." when an alias is given ("ci" gives "ci.id, ci.item_kind, ..."). With
// the local analysis included, the local_ai_ columns are the correlated
// subqueries on local_ai_analysis_cache (same item and current content hash,
// newest by updated_at; label, summary and keywords of a completed row,
// status of any row); without it they are NULL, NULL, '[]', NULL.
std::string history_row_columns(std::string_view alias, bool include_local_ai);

// The history row's columns for a statement that reads only the rows it
// returns (the page cut first): with the local analysis included, the newest
// completed analysis is found once and `joins` (put after the FROM item
// `alias`) joins its row, where the columns of history_row_columns look it
// up again for each of label, summary and keywords. The same rows, so the
// same values. Without the local analysis `joins` is empty.
struct HistoryRowSelect {
  std::string columns;
  std::string joins;
};
HistoryRowSelect history_row_select(std::string_view alias, bool include_local_ai);

// One correlated subquery on local_ai_analysis_cache: `column` of the newest
// row (by updated_at) of the item `item` (a table name or alias) and its
// current content hash; only rows with status "completed" when asked.
std::string local_ai_analysis_subquery(std::string_view column, std::string_view item, bool completed_only);

// Runs `sql` with `params`, maps its rows in order and completes file and
// rich-text items from their child tables. Neither orders, filters nor
// limits. A wrong number of parameters is a Database error before any row.
storage::RepositoryResult<std::vector<HistoryItem>> read_items(storage::Connection& connection,
                                                               const std::filesystem::path& images_dir,
                                                               std::string_view sql,
                                                               const std::vector<SqlValue>& params);

// One item by id with the same machinery; none when no row has the id.
storage::RepositoryResult<std::optional<HistoryItem>> read_history_item(storage::Connection& connection,
                                                                        const std::filesystem::path& images_dir,
                                                                        std::int64_t id);

// One row (the first 22 columns of `row`) with fileItems [] and both
// rich-text flags null.
storage::RepositoryResult<HistoryItem> map_history_item_row(const storage::Statement& row,
                                                            const history::PrivacySettings& privacy,
                                                            const std::filesystem::path& images_dir);

// Fills fileItems of file items (no existence refresh) and the two flags of
// rich-text items of already mapped items, as read_items does after mapping.
storage::RepositoryResult<void> complete_history_items(storage::Connection& connection,
                                                       std::vector<HistoryItem>& items);

struct RichTextFlags {
  bool has_html = false;
  bool has_rtf = false;
};

// Item id → flags, only for ids that have a clipboard_rich_text_items row.
storage::RepositoryResult<std::unordered_map<std::int64_t, RichTextFlags>> rich_text_enrichment(
    storage::Connection& connection, const std::vector<std::int64_t>& ids);

// The path's text with anything that is not valid UTF-8 replaced by U+FFFD.
std::string path_to_string_lossy(std::filesystem::path path);
// The text "[]", standing in for an unreadable keyword list.
std::string default_keywords_json();
// A JSON array of strings (JSON white space around it only) gives them in
// order; anything else gives []. Never fails.
std::vector<std::string> parse_json_string_list(std::string_view text);

}  // namespace marlovent::history
