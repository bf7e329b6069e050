#pragma once

// `partial` for a word many items hold: a walk of the list's own order.
//
// The defining statement (build_fts_statement) reads every full-text hit of
// the words and sorts them, which costs in proportion to how many items
// hold them. When they are many, the page's rows are near the top of the
// list: walking the list in its order (the pinned items first, then the
// order index of the others) and testing each item until the page is full
// passes about page end / share of holding items, however long the history
// is. Each item's indexed text is tested with fts_text_holds, which folds it
// as the index does, so the walk selects the same items in the same order.

#include <cstdint>
#include <optional>
#include <string_view>

#include "search/search_statements.h"

namespace marlovent::search {

// The walk takes lists in the order it can walk: no preferred application
// (its rank is no index's order), and only filters that most items pass.
bool display_walk_applies(const HistoryFilterArgs& args);

// build_fts_statement's answer through the walk, for words of which at
// least one is long enough for the index.
SqlStatement build_display_walk_statement(std::string_view search_text, const HistoryFilterArgs& args);

// How many of the words' newest full-text hits estimate how far the walk
// goes; fewer hits than this make a rare word, for the index's lookup.
inline constexpr std::int64_t DISPLAY_WALK_SAMPLE = 64;

// The walk when it applies and the newest hits show that it meets the page
// within `walk_cap` items; nullopt when the index's lookup is the cheaper
// way. `history_ids` is the newest id.
storage::SqliteResult<std::optional<SqlStatement>> build_display_walk(storage::Connection& connection,
                                                                      std::string_view search_text,
                                                                      const HistoryFilterArgs& args,
                                                                      std::int64_t history_ids, std::int64_t walk_cap);

}  // namespace marlovent::search
