#pragma once

// The request and the result of the history query, with their JSON forms,
// and the filters the request carries.

#include <array>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_decode.h"
#include "core/json.h"
#include "core/record_fields.h"
#include "history/item_records.h"
#include "settings/value_forms.h"

namespace marlovent::search {

// The kind filter and the search mode are shared with the settings
// (`defaultFilter` of a clipboard profile, `semanticSearchDefaultMode`).
using settings::HistoryKindFilter;
using settings::HistorySearchMode;

enum class HistoryDateFilter { All, Today, SevenDays, ThirtyDays };

enum class HistoryAiCategoryFilter {
  All,
  Code,
  Error,
  Url,
  Command,
  Json,
  Prompt,
  Reply,
  Invoice,
  Contact,
  Memo,
  Other,
  Unclassified,
};

inline constexpr auto HISTORY_DATE_FILTER_WORDS = std::to_array<std::pair<std::string_view, HistoryDateFilter>>({
    {"all", HistoryDateFilter::All},
    {"today", HistoryDateFilter::Today},
    {"7d", HistoryDateFilter::SevenDays},
    {"30d", HistoryDateFilter::ThirtyDays},
});

inline constexpr auto HISTORY_AI_CATEGORY_WORDS =
    std::to_array<std::pair<std::string_view, HistoryAiCategoryFilter>>({
        {"all", HistoryAiCategoryFilter::All},
        {"code", HistoryAiCategoryFilter::Code},
        {"error", HistoryAiCategoryFilter::Error},
        {"url", HistoryAiCategoryFilter::Url},
        {"command", HistoryAiCategoryFilter::Command},
        {"json", HistoryAiCategoryFilter::Json},
        {"prompt", HistoryAiCategoryFilter::Prompt},
        {"reply", HistoryAiCategoryFilter::Reply},
        {"invoice", HistoryAiCategoryFilter::Invoice},
        {"contact", HistoryAiCategoryFilter::Contact},
        {"memo", HistoryAiCategoryFilter::Memo},
        {"other", HistoryAiCategoryFilter::Other},
        {"unclassified", HistoryAiCategoryFilter::Unclassified},
    });

constexpr auto describe(const HistoryDateFilter*) {
  return core::words_of_table("HistoryDateFilter", HISTORY_DATE_FILTER_WORDS);
}
constexpr auto describe(const HistoryAiCategoryFilter*) {
  return core::words_of_table("HistoryAiCategoryFilter", HISTORY_AI_CATEGORY_WORDS);
}

std::string_view word(HistoryDateFilter value);
std::string_view word(HistoryAiCategoryFilter value);
// The window of a date filter in seconds; none for `all`.
std::optional<std::int64_t> date_filter_seconds(HistoryDateFilter value);

struct QueryHistoryItemsRequest {
  std::string query;
  HistoryKindFilter kind = HistoryKindFilter::All;
  bool pinned_only = false;
  HistoryDateFilter date_range = HistoryDateFilter::All;
  HistorySearchMode search_mode = HistorySearchMode::Smart;
  HistoryAiCategoryFilter ai_category = HistoryAiCategoryFilter::All;
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  std::optional<std::string> active_source_app_key;
};

// The object form the page sends (the reader also takes the array form).
constexpr auto describe(const QueryHistoryItemsRequest*) {
  return core::record("QueryHistoryItemsRequest",
                      core::field("query", &QueryHistoryItemsRequest::query),
                      core::field("kind", &QueryHistoryItemsRequest::kind),
                      core::field("pinnedOnly", &QueryHistoryItemsRequest::pinned_only),
                      core::field("dateRange", &QueryHistoryItemsRequest::date_range),
                      core::field("searchMode", &QueryHistoryItemsRequest::search_mode),
                      core::field("aiCategory", &QueryHistoryItemsRequest::ai_category),
                      core::field("limit", &QueryHistoryItemsRequest::limit),
                      core::field("offset", &QueryHistoryItemsRequest::offset),
                      core::field("activeSourceAppKey", &QueryHistoryItemsRequest::active_source_app_key));
}

inline constexpr std::string_view HISTORY_SEARCH_SOURCE_DATABASE = "database";

struct QueryHistoryItemsResult {
  std::vector<history::HistoryItem> items;
  std::string source = std::string(HISTORY_SEARCH_SOURCE_DATABASE);
  bool full_search_skipped = false;
  std::optional<std::string> message;
};
constexpr auto describe(const QueryHistoryItemsResult*) {
  return core::record("QueryHistoryItemsResult",
                      core::field("items", &QueryHistoryItemsResult::items),
                      core::field("source", &QueryHistoryItemsResult::source),
                      core::field("fullSearchSkipped", &QueryHistoryItemsResult::full_search_skipped),
                      core::field("message", &QueryHistoryItemsResult::message));
}

// A JSON object of the fields (exact keys, others ignored) or an array of
// 7 to 9 values in declaration order. The error names the field at fault and
// what was found, never the value itself.
core::Expected<QueryHistoryItemsRequest, std::string> decode_query_history_items_request(const core::Json& value);

core::Json to_json_value(const QueryHistoryItemsResult& result);

}  // namespace marlovent::search

namespace marlovent::core {

template <>
struct JsonDecode<search::QueryHistoryItemsRequest> {
  static std::string word() { return "QueryHistoryItemsRequest"; }
  static core::Expected<search::QueryHistoryItemsRequest, DecodeError> decode(const core::Json& value) {
    auto decoded = search::decode_query_history_items_request(value);
    if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
    return std::move(*decoded);
  }
};

}  // namespace marlovent::core
