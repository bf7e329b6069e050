#pragma once

// The `partial` and `exact` searches without a walk of the whole history.
//
// The statements in search_statements.h define the answers; a literal run
// of them tests every row of the history (the side fields of `partial`
// with LIKE, the seven normalised fields of `exact`). The statements here
// first gather the ids that can match from indexes: full-text hits, the
// rows of the few distinct application labels that match, and the file
// names and analyses that match (both tables hold only a share of the
// items). Then the defining condition, the same filters and the same order
// cut the page from those ids, so the answer is the same ids in the same
// order.
//
// A few candidates are fetched by id, tested with the defining condition
// and sorted. When they are many, `partial` runs its defining statement:
// its walk of the display order then meets the page early.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "search/search_statements.h"

namespace marlovent::search {

// How many candidates are still sorted rather than walked past: sorting
// costs about the same per candidate as the walk per item, and the walk
// passes about history / candidates items for each row of the page, so
// the two meet near sqrt(history ids × rows up to the page's end).
inline constexpr std::int64_t INDEXED_SEARCH_MIN_HITS = 200;
inline constexpr std::int64_t INDEXED_SEARCH_MAX_HITS = 5'000;
std::int64_t indexed_search_max_hits(std::int64_t history_ids, std::uint64_t page_end);
// The walk of the list's order is taken when it is expected to pass no more
// than this many times the bound's items: a walked item (its text folded and
// its side fields looked up) costs about what two sorted candidates do. Then
// every search has a way that costs no more than about the bound: the hits
// are few enough to sort, or many enough that the walk meets the page early.
inline constexpr std::int64_t DISPLAY_WALK_CAP_PER_HIT = 2;

// `build_fts_statement`'s condition on the items that can meet it: the
// full-text hits and one word's side hits, gathered from indexes (the file
// names and analyses are scanned: they hold only a share of the items).
// nullopt when they are more than `max_hits`. Then, for two or more words
// all long enough for the index, `text_hits` (if given) receives the JSON
// array of all the full-text hits, for build_fts_statement_over_text_hits.
storage::SqliteResult<std::optional<SqlStatement>> build_indexed_fts_statement(
    storage::Connection& connection, std::string_view search_text, const HistoryFilterArgs& args,
    std::int64_t max_hits, std::optional<std::string>* text_hits = nullptr);
// Long words beside words too short for the index: testing a short word
// reads the row of every hit of the long words, and when those are more
// than `max_hits`, the walk of the display order may meet the page after a
// few of them. The walk (build_fts_statement_over_side_hits) when the long
// words' newest hits show it would pass no more than `walk_cap` items;
// nullopt otherwise. `history_ids` is the newest id.
storage::SqliteResult<std::optional<SqlStatement>> build_short_word_walk(storage::Connection& connection,
                                                                         std::string_view search_text,
                                                                         const HistoryFilterArgs& args,
                                                                         std::int64_t max_hits,
                                                                         std::int64_t history_ids,
                                                                         std::int64_t walk_cap);
// The walk is taken when it is expected to pass no more than one item in
// this many of the history: when it passes them all, it costs the rows the
// candidates would have read and a step of the index for every item.
inline constexpr std::int64_t SHORT_WORD_WALK_PART = 4;
// `build_exact_statement` on the rows that can match: full-text hits for
// its words of three or more characters and the side fields' candidates.
// nullopt when no word is long enough for the full-text index.
std::optional<SqlStatement> build_indexed_exact_statement(std::string_view search_text,
                                                          const HistoryFilterArgs& args);

// `build_fts_statement`'s answer, from the hit set, or from its walk of the
// display order over the full-text hits gathered once.
ItemsResult query_history_items_with_indexed_fts(storage::Connection& connection,
                                                 const std::filesystem::path& images_dir, std::string_view search_text,
                                                 const HistoryFilterArgs& args);
// `build_exact_statement`'s answer, from candidates while the full-text
// index is complete (`fts_usable`), else by the defining statement.
ItemsResult query_history_items_with_indexed_exact(storage::Connection& connection,
                                                   const std::filesystem::path& images_dir,
                                                   std::string_view search_text, bool fts_usable,
                                                   const HistoryFilterArgs& args);

}  // namespace marlovent::search
