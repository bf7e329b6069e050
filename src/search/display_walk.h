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

// Fewer full-text hits than this make a rare word, for the index's lookup.
inline constexpr std::int64_t DISPLAY_WALK_SAMPLE = 64;
// The first window of the items that are not pinned: this many times the
// rows the page still needs, and at least this many items.
struct DisplayWalkFirstWindow {
  std::int64_t rows_per_hit = 8;
  std::int64_t least_rows = 400;
};

// The page through the walk, as a statement that reads its items by id, when
// the walk applies and meets the page's end within `walk_cap` items of the
// order; nullopt when the index's lookup is the cheaper way. The walk runs
// here: a first window of the items that are not pinned shows how often
// they hold the words, then the pinned items are walked whole, and a second
// window up to the cap follows only while that rate promises the page
// within it.
storage::SqliteResult<std::optional<SqlStatement>> build_display_walk(storage::Connection& connection,
                                                                      std::string_view search_text,
                                                                      const HistoryFilterArgs& args,
                                                                      std::int64_t history_ids, std::int64_t walk_cap,
                                                                      const DisplayWalkFirstWindow& first_window = {});

}  // namespace marlovent::search
