#include "search/history_query_types.h"

#include <fmt/format.h>

namespace marlovent::search {
namespace {

using Decoded = core::Expected<void, std::string>;

constexpr auto kFieldNames = core::keys_of<QueryHistoryItemsRequest>();
constexpr std::size_t kRequiredInArray = 7;

std::string field_error(std::string_view field, std::string_view expected, const core::Json& found) {
  return fmt::format("struct QueryHistoryItemsRequest field `{}`: expected {}, found {}", field, expected,
                     core::found_word(found));
}

template <class E, std::size_t N>
std::string words_of(const std::array<std::pair<std::string_view, E>, N>& table) {
  std::string out;
  for (const auto& [text, value] : table) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

template <class E, std::size_t N>
Decoded decode_word(const std::array<std::pair<std::string_view, E>, N>& table, std::string_view field,
                    const core::Json& value, E& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [candidate, member] : table) {
      if (candidate == text) {
        out = member;
        return {};
      }
    }
    return std::unexpected(fmt::format("struct QueryHistoryItemsRequest field `{}`: expected one of {}, found an "
                                       "unknown word",
                                       field, words_of(table)));
  }
  return std::unexpected(field_error(field, "one of " + words_of(table), value));
}

Decoded decode_u64(std::string_view field, const core::Json& value, std::uint64_t& out) {
  // The reader keeps integers apart from numbers with a fraction; a
  // non-negative integer may still be held in the signed form.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    out = value.get<std::uint64_t>();
    return {};
  }
  return std::unexpected(field_error(field, "an unsigned 64-bit integer", value));
}

Decoded read_field(std::string_view field, const core::Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(field_error(field, "a string", value));
  out = value.get<std::string>();
  return {};
}

Decoded read_field(std::string_view field, const core::Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(field_error(field, "a boolean", value));
  out = value.get<bool>();
  return {};
}

Decoded read_field(std::string_view field, const core::Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return std::unexpected(field_error(field, "a string or null", value));
  out = value.get<std::string>();
  return {};
}

Decoded read_field(std::string_view field, const core::Json& value, std::uint64_t& out) {
  return decode_u64(field, value, out);
}

Decoded read_field(std::string_view field, const core::Json& value, HistoryKindFilter& out) {
  return decode_word(settings::Words<HistoryKindFilter>::values, field, value, out);
}

Decoded read_field(std::string_view field, const core::Json& value, HistoryDateFilter& out) {
  return decode_word(HISTORY_DATE_FILTER_WORDS, field, value, out);
}

Decoded read_field(std::string_view field, const core::Json& value, HistorySearchMode& out) {
  return decode_word(settings::Words<HistorySearchMode>::values, field, value, out);
}

Decoded read_field(std::string_view field, const core::Json& value, HistoryAiCategoryFilter& out) {
  return decode_word(HISTORY_AI_CATEGORY_WORDS, field, value, out);
}

// Decodes field `index` from `value`; `value` is never absent here.
Decoded decode_field(std::size_t index, const core::Json& value, QueryHistoryItemsRequest& request) {
  return core::visit_field<QueryHistoryItemsRequest>(
      index, [&](const auto& field) { return read_field(field.key, value, request.*field.member); });
}

bool is_required(std::size_t index) {
  using Request = QueryHistoryItemsRequest;
  return index != core::field_index(&Request::search_mode) && index != core::field_index(&Request::ai_category) &&
         index != core::field_index(&Request::offset) && index != core::field_index(&Request::active_source_app_key);
}

}  // namespace

std::string_view word(HistoryDateFilter value) {
  for (const auto& [text, member] : HISTORY_DATE_FILTER_WORDS) {
    if (member == value) return text;
  }
  return "all";
}

std::string_view word(HistoryAiCategoryFilter value) {
  for (const auto& [text, member] : HISTORY_AI_CATEGORY_WORDS) {
    if (member == value) return text;
  }
  return "all";
}

std::optional<std::int64_t> date_filter_seconds(HistoryDateFilter value) {
  switch (value) {
    case HistoryDateFilter::Today:
      return 86'400;
    case HistoryDateFilter::SevenDays:
      return 604'800;
    case HistoryDateFilter::ThirtyDays:
      return 2'592'000;
    case HistoryDateFilter::All:
      break;
  }
  return std::nullopt;
}

core::Expected<QueryHistoryItemsRequest, std::string> decode_query_history_items_request(const core::Json& value) {
  QueryHistoryItemsRequest request;
  if (value.is_object()) {
    for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
      const auto found = value.find(kFieldNames[index]);
      if (found == value.end()) {
        if (is_required(index)) {
          return std::unexpected(fmt::format("struct QueryHistoryItemsRequest: missing field `{}`", kFieldNames[index]));
        }
        continue;
      }
      if (auto decoded = decode_field(index, *found, request); !decoded) return std::unexpected(decoded.error());
    }
    return request;
  }
  if (value.is_array()) {
    if (value.size() < kRequiredInArray || value.size() > kFieldNames.size()) {
      return std::unexpected(fmt::format("struct QueryHistoryItemsRequest: expected an array of {} to {} elements, "
                                         "found {}",
                                         kRequiredInArray, kFieldNames.size(), value.size()));
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto decoded = decode_field(index, value[index], request); !decoded) return std::unexpected(decoded.error());
    }
    return request;
  }
  return std::unexpected("expected struct QueryHistoryItemsRequest, found " + core::found_word(value));
}

core::Json to_json_value(const QueryHistoryItemsResult& result) { return core::encode_record(result); }

}  // namespace marlovent::search
