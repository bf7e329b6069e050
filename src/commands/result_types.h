/*
 * Turns a command's success value into JSON, choosing the encoder by the value's static type at
 * compile time. Plain values convert directly, lists and optionals encode their element through
 * ResultType again, and other types fall back to a to_json_value function.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace marlovent::commands {

// How a body's success value becomes JSON. Records of other subsystems
// provide `core::Json to_json_value(const Record&)` next to the record, found
// by argument-dependent lookup; each writes its fields in declared order.
template <class T>
struct ResultType {
  // A type without a reachable to_json_value fails to compile once this encode is used.
  static core::Json encode(const T& value) { return to_json_value(value); }
};

template <>
struct ResultType<core::Json> {
  static core::Json encode(const core::Json& value) { return value; }
};
template <>
struct ResultType<bool> {
  static core::Json encode(bool value) { return value; }
};
template <>
struct ResultType<std::string> {
  static core::Json encode(const std::string& value) { return value; }
};
// Specializations match the exact type, so a float or a 16-bit integer falls to the primary
// template.
template <>
struct ResultType<std::int64_t> {
  static core::Json encode(std::int64_t value) { return value; }
};
template <>
struct ResultType<std::uint64_t> {
  static core::Json encode(std::uint64_t value) { return value; }
};
template <>
struct ResultType<std::int32_t> {
  static core::Json encode(std::int32_t value) { return value; }
};
template <>
struct ResultType<std::uint32_t> {
  static core::Json encode(std::uint32_t value) { return value; }
};
template <>
struct ResultType<double> {
  static core::Json encode(double value) { return value; }
};

template <class T>
struct ResultType<std::vector<T>> {
  static core::Json encode(const std::vector<T>& values) {
    core::Json out = core::Json::array();
    // The recursion allows nesting: a vector of optionals holding 5 and nothing becomes [5, null].
    // An empty vector stays [] and does not become null.
    for (const auto& value : values) out.push_back(ResultType<T>::encode(value));
    return out;
  }
};

template <class T>
struct ResultType<std::optional<T>> {
  static core::Json encode(const std::optional<T>& value) {
    return value ? ResultType<T>::encode(*value) : core::Json(nullptr);
  }
};

}  // namespace marlovent::commands
