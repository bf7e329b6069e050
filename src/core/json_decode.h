#pragma once

#include <cstdint>
#include "core/expected.h"
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::core {

// Why a value was refused. Most refusals are wrapped into the
// invalid-args text with `text` as its detail; a few (a channel in the wrong
// form) are complete refusal texts of their own.
struct DecodeError {
  std::string text;
  bool complete = false;
};

// The strict decoding of one JSON value into a type, and the word the
// command fixture uses for it. Records specialise this template next to
// their own JSON forms.
template <class T>
struct JsonDecode;

std::string found_word(const core::Json& value);
DecodeError expected_found(std::string_view expected, const core::Json& value);

template <>
struct JsonDecode<bool> {
  static std::string word() { return "bool"; }
  static core::Expected<bool, DecodeError> decode(const core::Json& value) {
    if (!value.is_boolean()) return std::unexpected(expected_found("a boolean", value));
    return value.get<bool>();
  }
};

template <>
struct JsonDecode<std::string> {
  static std::string word() { return "string"; }
  static core::Expected<std::string, DecodeError> decode(const core::Json& value) {
    if (!value.is_string()) return std::unexpected(expected_found("a string", value));
    return value.get<std::string>();
  }
};

// Integers must be written without fraction or exponent and fit the type;
// the JSON reader keeps those apart as integer and floating-point numbers.
template <class Int>
struct IntegerDecode {
  static core::Expected<Int, DecodeError> decode(const core::Json& value, std::string_view what) {
    using Limits = std::numeric_limits<Int>;
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(v);
      return std::unexpected(DecodeError{fmt_out_of_range(what)});
    }
    if (value.is_number_integer()) {
      const auto v = value.get<std::int64_t>();
      if constexpr (Limits::is_signed) {
        if (v >= static_cast<std::int64_t>(Limits::min()) && v <= static_cast<std::int64_t>(Limits::max())) {
          return static_cast<Int>(v);
        }
      } else {
        if (v >= 0 && static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(Limits::max())) {
          return static_cast<Int>(v);
        }
      }
      return std::unexpected(DecodeError{fmt_out_of_range(what)});
    }
    return std::unexpected(expected_found(what, value));
  }
  static std::string fmt_out_of_range(std::string_view what) {
    return "expected " + std::string(what) + ", found integer out of range";
  }
};

template <>
struct JsonDecode<std::int64_t> {
  static std::string word() { return "i64"; }
  static auto decode(const core::Json& v) { return IntegerDecode<std::int64_t>::decode(v, "64-bit integer"); }
};
template <>
struct JsonDecode<std::uint64_t> {
  static std::string word() { return "u64"; }
  static auto decode(const core::Json& v) {
    return IntegerDecode<std::uint64_t>::decode(v, "unsigned 64-bit integer");
  }
};
template <>
struct JsonDecode<std::int32_t> {
  static std::string word() { return "i32"; }
  static auto decode(const core::Json& v) { return IntegerDecode<std::int32_t>::decode(v, "signed 32-bit integer"); }
};
template <>
struct JsonDecode<std::uint32_t> {
  static std::string word() { return "u32"; }
  static auto decode(const core::Json& v) {
    return IntegerDecode<std::uint32_t>::decode(v, "unsigned 32-bit integer");
  }
};

// A list is taken whole or refused whole.
template <class T>
struct JsonDecode<std::vector<T>> {
  static std::string word() {
    // Appended, not `word() + "[]"`: GCC 12 warns falsely of an overflow
    // where that concatenation is inlined.
    std::string word = JsonDecode<T>::word();
    word += "[]";
    return word;
  }
  static core::Expected<std::vector<T>, DecodeError> decode(const core::Json& value) {
    if (!value.is_array()) return std::unexpected(expected_found("a sequence", value));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto element = JsonDecode<T>::decode(value[i]);
      if (!element) {
        return std::unexpected(DecodeError{"element " + std::to_string(i) + ": " + element.error().text});
      }
      out.push_back(std::move(*element));
    }
    return out;
  }
};

// Absent and null both give none; the parameter handles absence.
template <class T>
struct JsonDecode<std::optional<T>> {
  static std::string word() { return JsonDecode<T>::word() + "?"; }
  static core::Expected<std::optional<T>, DecodeError> decode(const core::Json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = JsonDecode<T>::decode(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

}  // namespace marlovent::core
