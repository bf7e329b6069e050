#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "core/json.h"

namespace marlovent::commands {

// Why an argument was refused. Most refusals are wrapped into the
// invalid-args text with `text` as its detail; a few (a channel in the wrong
// form) are complete refusal texts of their own.
struct ArgError {
  std::string text;
  bool complete = false;
};

// The strict decoding of one argument type, and the word our command fixture
// uses for it. Records of other subsystems specialise this template next to
// their own JSON forms.
template <class T>
struct ArgType;

std::string found_word(const core::Json& value);
ArgError expected_found(std::string_view expected, const core::Json& value);

template <>
struct ArgType<bool> {
  static std::string word() { return "bool"; }
  static std::expected<bool, ArgError> decode(const core::Json& value) {
    if (!value.is_boolean()) return std::unexpected(expected_found("a boolean", value));
    return value.get<bool>();
  }
};

template <>
struct ArgType<std::string> {
  static std::string word() { return "string"; }
  static std::expected<std::string, ArgError> decode(const core::Json& value) {
    if (!value.is_string()) return std::unexpected(expected_found("a string", value));
    return value.get<std::string>();
  }
};

// Integers must be written without fraction or exponent and fit the type;
// the JSON reader keeps those apart as integer and floating-point numbers.
template <class Int>
struct IntegerArg {
  static std::expected<Int, ArgError> decode(const core::Json& value, std::string_view what) {
    using Limits = std::numeric_limits<Int>;
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(v);
      return std::unexpected(ArgError{fmt_out_of_range(what)});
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
      return std::unexpected(ArgError{fmt_out_of_range(what)});
    }
    return std::unexpected(expected_found(what, value));
  }
  static std::string fmt_out_of_range(std::string_view what) {
    return "expected " + std::string(what) + ", found integer out of range";
  }
};

template <>
struct ArgType<std::int64_t> {
  static std::string word() { return "i64"; }
  static auto decode(const core::Json& v) { return IntegerArg<std::int64_t>::decode(v, "64-bit integer"); }
};
template <>
struct ArgType<std::uint64_t> {
  static std::string word() { return "u64"; }
  static auto decode(const core::Json& v) {
    return IntegerArg<std::uint64_t>::decode(v, "unsigned 64-bit integer");
  }
};
template <>
struct ArgType<std::int32_t> {
  static std::string word() { return "i32"; }
  static auto decode(const core::Json& v) { return IntegerArg<std::int32_t>::decode(v, "signed 32-bit integer"); }
};
template <>
struct ArgType<std::uint32_t> {
  static std::string word() { return "u32"; }
  static auto decode(const core::Json& v) {
    return IntegerArg<std::uint32_t>::decode(v, "unsigned 32-bit integer");
  }
};

// A list is taken whole or refused whole.
template <class T>
struct ArgType<std::vector<T>> {
  static std::string word() { return ArgType<T>::word() + "[]"; }
  static std::expected<std::vector<T>, ArgError> decode(const core::Json& value) {
    if (!value.is_array()) return std::unexpected(expected_found("a sequence", value));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto element = ArgType<T>::decode(value[i]);
      if (!element) {
        return std::unexpected(ArgError{"element " + std::to_string(i) + ": " + element.error().text});
      }
      out.push_back(std::move(*element));
    }
    return out;
  }
};

// Absent and null both give none; the parameter handles absence.
template <class T>
struct ArgType<std::optional<T>> {
  static std::string word() { return ArgType<T>::word() + "?"; }
  static std::expected<std::optional<T>, ArgError> decode(const core::Json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = ArgType<T>::decode(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// A channel the calling page opened, named "__CHANNEL__:" + optional "+" +
// decimal digits within 32 bits.
class Channel {
 public:
  Channel() = default;
  Channel(std::uint32_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}
  std::uint32_t id() const { return id_; }
  // An undeliverable message is dropped; the work goes on.
  bool send(const core::Json& message) const { return sink_ && sink_->send(id_, message); }

 private:
  std::uint32_t id_ = 0;
  std::shared_ptr<ChannelSink> sink_;
};

std::optional<std::uint32_t> parse_channel_id(std::string_view text);

template <>
struct ArgType<Channel> {
  static std::string word() { return "channel"; }
  static std::expected<Channel, ArgError> decode(const core::Json& value);
};

}  // namespace marlovent::commands
