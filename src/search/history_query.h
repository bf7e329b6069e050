#pragma once

// The one history query behind the history list and every search of the
// user interface, and the two fixed requests built on it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "search/history_query_types.h"
#include "storage/clipboard_repository.h"

namespace marlovent::search {

inline constexpr std::uint64_t HISTORY_QUERY_MAX_LIMIT = 1000;
inline constexpr std::uint64_t HISTORY_QUERY_MAX_OFFSET = 10'000;
inline constexpr std::uint64_t SEARCH_ITEMS_DEFAULT_LIMIT = 200;
// Queries of this many characters or fewer are not run in smart and
// partial mode, which would scan widely for them.
inline constexpr std::size_t SHORT_QUERY_MAX_CHARS = 2;

// What one query may search for, whatever the user interface sends: a
// search costs in proportion to its text, and every word adds a condition to
// the statement. A longer text is searched by its beginning.
inline constexpr std::size_t HISTORY_QUERY_MAX_CHARS = 1000;
inline constexpr std::size_t HISTORY_QUERY_MAX_WORDS = 64;

// The search text within both bounds: at most the first
// HISTORY_QUERY_MAX_CHARS characters, then at most the first
// HISTORY_QUERY_MAX_WORDS words (white space between them kept), with no
// white space left at its end. A text within both comes back unchanged.
std::string_view bound_search_text(std::string_view search_text);

// Lists or searches on the query connection (a newer search of the same
// `page`, the window that asked, stops a search of it still running there)
// and logs "query_history_items". Reads only.
storage::RepositoryResult<QueryHistoryItemsResult> query_history_items(storage::ClipboardRepository& repository,
                                                                       const QueryHistoryItemsRequest& request,
                                                                       std::string_view page = {});

// A partial search of every kind, 200 items, no application; the items alone.
storage::RepositoryResult<std::vector<history::HistoryItem>> search_items(storage::ClipboardRepository& repository,
                                                                          std::string_view query,
                                                                          std::string_view page = {});

// The search was stopped by a newer one of its page: nobody waits for its
// answer, and it is no failure to show.
bool is_superseded(const storage::ClipboardRepositoryError& error);

// The request of the plain history list: no query, partial, every kind, 200.
QueryHistoryItemsRequest list_items_request();
storage::RepositoryResult<std::vector<history::HistoryItem>> list_items(storage::ClipboardRepository& repository);

}  // namespace marlovent::search
