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

// Lists or searches under the store's lock and logs "query_history_items".
// Reads only.
storage::RepositoryResult<QueryHistoryItemsResult> query_history_items(storage::ClipboardRepository& repository,
                                                                       const QueryHistoryItemsRequest& request);

// A partial search of every kind, 200 items, no application; the items alone.
storage::RepositoryResult<std::vector<history::HistoryItem>> search_items(storage::ClipboardRepository& repository,
                                                                        std::string_view query);

// The request of the plain history list: no query, partial, every kind, 200.
QueryHistoryItemsRequest list_items_request();
storage::RepositoryResult<std::vector<history::HistoryItem>> list_items(storage::ClipboardRepository& repository);

}  // namespace marlovent::search
