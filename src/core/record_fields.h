#pragma once

// The one list of a record's fields, from which its JSON form and the page's
// types are both written, so the three can never drift apart. A record that
// crosses to the page declares, next to itself (found by argument-dependent
// lookup through the pointer's type):
//
//   constexpr auto describe(const HistoryFileItem*) {
//     return core::record("HistoryFileItem", core::field("id", &HistoryFileItem::id), ...);
//   }
//
// and an enum that travels as text lists its words the same way:
//
//   constexpr auto describe(const ClipboardItemKind*) {
//     return core::words<ClipboardItemKind, 2>("ClipboardItemKind", {{{Kind::text, "text"}, ...}});
//   }
//
// Fields are written in the order listed, absent optionals as null and empty
// lists as []. A member type with no description of its own is written by its
// `to_json_value` overload and has no page type.
//
// A value the record does not hold as a member (a constant the page reads, a
// member of a nested part sent flat, a word derived from a flag) is listed
// with `core::computed("key", +[](const R& r) { return ...; })`; its page type
// comes from what the function returns.
//
// A record that travels as one text from a closed set (such as a retention
// limit sent as "unlimited" or "1000") lists the texts its `to_json_value`
// writes with `core::text_words<T, N>("Name", {...})`; the page sees the union.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"

namespace marlovent::core {

template <class Record, class Member>
struct Field {
  using Owner = Record;
  using Value = Member;
  std::string_view key;
  Member Record::*member;
  const Member& of(const Record& value) const { return value.*member; }
};

template <class Record, class Result>
struct Computed {
  using Owner = Record;
  using Value = Result;
  std::string_view key;
  Result (*get)(const Record&);
  Result of(const Record& value) const { return get(value); }
};

template <class Record, class... Fields>
struct RecordDescription {
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class T, std::size_t N>
struct TextWordsDescription {
  std::string_view name;
  std::array<std::string_view, N> words;
};

template <class Enum, std::size_t N>
struct WordsDescription {
  std::string_view name;
  std::array<std::pair<Enum, std::string_view>, N> words;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <class Record, class Result>
constexpr Computed<Record, Result> computed(std::string_view key, Result (*get)(const Record&)) {
  return {key, get};
}

template <class First, class... Rest>
  requires(std::is_same_v<typename First::Owner, typename Rest::Owner> && ...)
constexpr RecordDescription<typename First::Owner, First, Rest...> record(std::string_view name, First first,
                                                                          Rest... rest) {
  return {name, std::tuple<First, Rest...>(first, rest...)};
}

// The same from a table of (word, value) pairs that a reader keeps too.
template <class Enum, std::size_t N>
constexpr WordsDescription<Enum, N> words_of_table(std::string_view name,
                                                   const std::array<std::pair<std::string_view, Enum>, N>& table) {
  std::array<std::pair<Enum, std::string_view>, N> list{};
  for (std::size_t i = 0; i < N; ++i) list[i] = {table[i].second, table[i].first};
  return {name, list};
}

template <class T, std::size_t N>
constexpr TextWordsDescription<T, N> text_words(std::string_view name, std::array<std::string_view, N> list) {
  return {name, list};
}

template <class Enum, std::size_t N>
constexpr WordsDescription<Enum, N> words(std::string_view name,
                                          std::array<std::pair<Enum, std::string_view>, N> list) {
  return {name, list};
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextWords : std::false_type {};
// Not constexpr: reaching it while the compiler looks a member up stops the build.
void member_not_in_field_list();
template <class T, std::size_t N>
struct IsTextWords<TextWordsDescription<T, N>> : std::true_type {};

}  // namespace detail

template <class T>
concept Described = requires { describe(static_cast<const T*>(nullptr)); };

template <class T>
concept DescribedText = Described<T> && detail::IsTextWords<decltype(describe(static_cast<const T*>(nullptr)))>::value;

template <class T>
concept DescribedRecord = Described<T> && std::is_class_v<T> && !DescribedText<T>;

template <class T>
concept DescribedWords = Described<T> && std::is_enum_v<T>;

// Whether every part of T has a page type: plain values, described records
// and enums, and optionals and lists of those.
template <class T>
constexpr bool has_type_word() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>) {
    return true;
  } else if constexpr (detail::IsOptional<T>::value || detail::IsVector<T>::value) {
    return has_type_word<typename T::value_type>();
  } else {
    return Described<T>;
  }
}

// The word the command table uses for a type: "i64", "string?",
// "HistoryFileItem[]", and so on.
// GCC 12 sees a short string grown past its inline buffer as an overflow of
// that buffer (false bounds and overread warnings when this is inlined); nothing here
// indexes by hand.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
template <class T>
std::string type_word() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return "u64";
  } else if constexpr (std::is_same_v<T, double>) {
    return "f64";
  } else if constexpr (detail::IsOptional<T>::value) {
    return type_word<typename T::value_type>() + "?";
  } else if constexpr (detail::IsVector<T>::value) {
    return type_word<typename T::value_type>() + "[]";
  } else {
    static_assert(Described<T>, "a type without a description has no type word");
    return std::string(describe(static_cast<const T*>(nullptr)).name);
  }
}
#pragma GCC diagnostic pop

template <DescribedWords Enum>
std::string_view word_of(Enum value) {
  for (const auto& [each, word] : describe(static_cast<const Enum*>(nullptr)).words) {
    if (each == value) return word;
  }
  return {};
}

// The keys of a record in listed order, for a reader that takes the record
// apart by the same list.
template <DescribedRecord Record>
constexpr auto keys_of() {
  return std::apply(
      [](const auto&... each) { return std::array<std::string_view, sizeof...(each)>{each.key...}; },
      describe(static_cast<const Record*>(nullptr)).fields);
}

namespace detail {

template <class Fields, class Visit, std::size_t... I>
auto visit_field_at(const Fields& fields, std::size_t index, Visit& visit, std::index_sequence<I...>) {
  using Result = decltype(visit(std::get<0>(fields)));
  std::optional<Result> result;
  ((index == I && (result.emplace(visit(std::get<I>(fields))), true)) || ...);
  if (!result) return Result(visit(std::get<sizeof...(I) - 1>(fields)));
  return Result(std::move(*result));
}

}  // namespace detail

// Calls `visit(field)` with the listed field at `index` (below the number
// of fields; past them the last one), so that a reader taking a record
// apart by position reaches the member through the list and never through
// a position of its own.
template <DescribedRecord Record, class Visit>
auto visit_field(std::size_t index, Visit&& visit) {
  const auto fields = describe(static_cast<const Record*>(nullptr)).fields;
  return detail::visit_field_at(fields, index, visit,
                                std::make_index_sequence<std::tuple_size_v<std::remove_cv_t<decltype(fields)>>>{});
}

// The position of `member` in Record's list; a member the list lacks does
// not build.
template <DescribedRecord Record, class Member>
consteval std::size_t field_index(Member Record::*member) {
  const auto fields = describe(static_cast<const Record*>(nullptr)).fields;
  std::size_t found = std::tuple_size_v<decltype(fields)>;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... each) {
        (
            [&] {
              using Each = std::remove_cvref_t<decltype(each)>;
              if constexpr (std::is_same_v<Each, Field<Record, Member>>) {
                if (each.member == member) found = index;
              }
              ++index;
            }(),
            ...);
      },
      fields);
  if (found == std::tuple_size_v<decltype(fields)>) detail::member_not_in_field_list();
  return found;
}

template <class T>
Json encode_value(const T& value);

template <DescribedRecord Record>
Json encode_record(const Record& value) {
  Json out = Json::object();
  std::apply([&](const auto&... each) { ((out[std::string(each.key)] = encode_value(each.of(value))), ...); },
             describe(static_cast<const Record*>(nullptr)).fields);
  return out;
}

template <class T>
Json encode_value(const T& value) {
  if constexpr (DescribedRecord<T>) {
    return encode_record(value);
  } else if constexpr (DescribedText<T>) {
    return to_json_value(value);
  } else if constexpr (DescribedWords<T>) {
    return std::string(word_of(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? encode_value(*value) : Json(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    Json out = Json::array();
    for (const auto& each : value) out.push_back(encode_value(each));
    return out;
  } else if constexpr (requires { to_json_value(value); }) {
    return to_json_value(value);
  } else {
    return Json(value);
  }
}

// Adds the field lists of T and of every record and enum it holds to
// `schema`, an object keyed by type name: a record as {"fields": [{"key",
// "type"}...]}, an enum as {"words": [...]}. Each name is added once.
template <class T>
void add_schema(Json& schema) {
  if constexpr (detail::IsOptional<T>::value || detail::IsVector<T>::value) {
    add_schema<typename T::value_type>(schema);
  } else if constexpr (Described<T>) {
    const auto description = describe(static_cast<const T*>(nullptr));
    const std::string name(description.name);
    if (schema.contains(name)) return;
    if constexpr (DescribedText<T>) {
      Json list = Json::array();
      for (const auto& each : description.words) list.push_back(std::string(each));
      schema[name] = Json{{"words", list}};
    } else if constexpr (std::is_enum_v<T>) {
      Json list = Json::array();
      for (const auto& each : description.words) list.push_back(std::string(each.second));
      schema[name] = Json{{"words", list}};
    } else {
      schema[name] = Json::object();  // held first, so a record holding itself ends here
      Json fields = Json::array();
      std::apply(
          [&](const auto&... each) {
            ((fields.push_back(Json{{"key", std::string(each.key)},
                                    {"type", type_word<typename std::remove_cvref_t<decltype(each)>::Value>()}})),
             ...);
          },
          description.fields);
      schema[name] = Json{{"fields", fields}};
      std::apply(
          [&](const auto&... each) {
            (add_schema<typename std::remove_cvref_t<decltype(each)>::Value>(schema), ...);
          },
          description.fields);
    }
  }
}

}  // namespace marlovent::core
