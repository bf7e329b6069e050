#pragma once

// The history listing and the three lexical searches: statements assembled
// from fixed fragments, with anonymous positional placeholders. User text
// only ever enters the parameter list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/item_reader.h"
#include "search/history_query_types.h"
#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::search {

using history::SqlValue;

struct SqlStatement {
  std::string sql;
  std::vector<SqlValue> params;
};

// What every listing and search shares: the filters, the order and the page.
struct HistoryFilterArgs {
  HistoryKindFilter kind = HistoryKindFilter::All;
  bool pinned_only = false;
  std::optional<std::string> date_cutoff;  // RFC 3339, compared as text
  HistoryAiCategoryFilter ai_category = HistoryAiCategoryFilter::All;
  std::optional<std::string> preferred_app;  // this app key's items first
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  bool include_local_ai = false;  // the four local AI columns, or constants
};

inline constexpr std::string_view OPERATION_WITHOUT_SEARCH = "query_history_items_without_search";
inline constexpr std::string_view OPERATION_WITH_FTS = "query_history_items_with_fts";
inline constexpr std::string_view OPERATION_WITH_LIKE = "query_history_items_with_like";
inline constexpr std::string_view OPERATION_WITH_EXACT = "query_history_items_with_exact";

// Kind, pin and date conditions for the table name or alias; the date
// condition's placeholder is filled by optional_text_param.
std::vector<std::string> build_history_filters(std::string_view alias, HistoryKindFilter kind, bool pinned_only,
                                               const std::optional<std::string>& date_cutoff);
std::vector<SqlValue> optional_text_param(const std::optional<std::string>& date_cutoff);
// Appends at most one condition with its LIKE patterns.
void build_ai_category_filter(std::vector<std::string>& conditions, std::vector<SqlValue>& params,
                              std::string_view alias, HistoryAiCategoryFilter category);
std::string build_ai_label_like_clause(std::size_t count);
// The LIKE patterns of a category, in table order; `other` has all 32.
std::vector<std::string_view> ai_category_patterns(HistoryAiCategoryFilter category);
void build_history_order_by(std::string& statement, std::string_view alias,
                            const std::optional<std::string>& preferred_app, std::vector<SqlValue>& params);

// "%" + text with "\", "%" and "_" escaped by "\" + "%", for ESCAPE '\'.
// The statements take such a pattern as "LIKE +?": for a bare "?" SQLite
// compiles the statement a second time on its first step, to see whether
// the bound pattern allows a range of an index, and a pattern that starts
// with "%" never does. The unary plus leaves the text as it is.
std::string escape_like_pattern(std::string_view text);
// White-space runs to one space, ends dropped, full Unicode lower case.
std::string normalize_search_text(std::string_view text);
// The SQL counterpart of normalize_search_text as far as SQLite reaches:
// tabs and line breaks to spaces, runs of up to 64 spaces to one, trimmed,
// ASCII lower case.
std::string sql_normalized_text_expr(std::string_view expression);
// The text split at runs of Unicode white space, empty pieces dropped.
std::vector<std::string> split_search_words(std::string_view text);
// Every word in double quotes (inner quotes doubled), joined with " AND ".
std::string fts_match_expression(const std::vector<std::string>& words);

// Kind, pin, date and category conditions alone, led by `conditions_lead`
// when there is any.
void append_history_filters(SqlStatement& statement, std::string_view alias, std::string_view conditions_lead,
                            const HistoryFilterArgs& args);
// Filters, category, order and page: the tail every statement shares.
// `conditions_lead` joins the conditions to what precedes them.
void append_filters_order_page(SqlStatement& statement, std::string_view alias, std::string_view conditions_lead,
                               const HistoryFilterArgs& args);

SqlStatement build_listing_statement(const HistoryFilterArgs& args);
SqlStatement build_fts_statement(std::string_view search_text, const HistoryFilterArgs& args);
// build_fts_statement with its text condition answered already: `text_hits`
// is the JSON array of the ids that meet it. The walk of the display order
// then looks each item up in those ids instead of running the index's
// lookup again.
SqlStatement build_fts_statement_over_text_hits(std::string_view search_text, std::string text_hits,
                                                const HistoryFilterArgs& args);
// build_fts_statement with its side fields tested only on `side_hits` (the
// JSON array of the ids that can meet them): the walk of the display order
// then tests the text alone on every other item it passes.
SqlStatement build_fts_statement_over_side_hits(std::string_view search_text, std::string side_hits,
                                                const HistoryFilterArgs& args);
SqlStatement build_like_statement(std::string_view search_text, bool split_words, const HistoryFilterArgs& args);
SqlStatement build_exact_statement(std::string_view search_text, const HistoryFilterArgs& args);
// The condition of build_exact_statement on `clipboard_items`, without
// filters; its seven placeholders all take normalize_search_text(text).
std::string exact_match_condition();
inline constexpr int EXACT_MATCH_PARAMS = 7;
// The condition of build_fts_statement's side fields for one word, on the
// item alias `ci`; its five placeholders all take escape_like_pattern(word).
std::string fts_side_condition();
// Every word in some side field: `fts_side_condition` once per word, its
// patterns appended to `params`.
std::string fts_side_conditions(const std::vector<std::string>& words, std::vector<SqlValue>& params);
inline constexpr int FTS_SIDE_PARAMS = 5;
// The full-text index finds only words of this many characters or more.
inline constexpr std::size_t FTS_MIN_WORD_CHARS = 3;
struct SearchWords {
  std::vector<std::string> indexed;      // looked up in the index
  std::vector<std::string> short_words;  // too short for it: substring tests
};
SearchWords sort_search_words(const std::vector<std::string>& words);
// The items whose indexed text holds every word: the long words through the
// index, the short ones as LIKE tests of that text (over the whole history
// when no word is long). Appends its parameters.
std::string fts_text_condition(const SearchWords& words, std::vector<SqlValue>& params);
// The condition of build_fts_statement on `ci` without filters: every word
// in the indexed text, or every word in a side field. Appends its
// parameters.
std::string fts_condition(const std::vector<std::string>& words, std::vector<SqlValue>& params);

// Each logs its query plan (when asked for) and runs through read_items.
// The caller holds the store's lock.
using ItemsResult = storage::RepositoryResult<std::vector<history::HistoryItem>>;
ItemsResult run_search_statement(storage::Connection& connection, const std::filesystem::path& images_dir,
                                 std::string_view operation, const SqlStatement& statement);
ItemsResult query_history_items_without_search(storage::Connection& connection,
                                               const std::filesystem::path& images_dir,
                                               const HistoryFilterArgs& args);
ItemsResult query_history_items_with_like(storage::Connection& connection, const std::filesystem::path& images_dir,
                                          std::string_view search_text, bool split_words,
                                          const HistoryFilterArgs& args);

}  // namespace marlovent::search
