#pragma once

#include "core/expected.h"
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace marlovent::core {

// Records keep their declared field order on the wire.
using Json = nlohmann::ordered_json;

// Never throws: text that is not valid UTF-8 is replaced rather than
// aborting the encoding of a whole record.
std::string dump_json(const Json& value);

// Text from outside nests no deeper than this. Every record of the program
// stays far below it; deeper text would recurse through every copy and dump
// of the value until the stack runs out.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Whether `text` opens more than kMaxJsonDepth arrays and objects at once;
// brackets inside strings do not count. Looks at the text only, so it is
// safe on any input.
bool json_too_deep(std::string_view text);

// Parses without exceptions; the error text says what was found. Refuses
// text nested deeper than kMaxJsonDepth before building anything.
core::Expected<Json, std::string> parse_json(std::string_view text);

// What a JSON value is, in words for refusal texts ("string", "integer", ...).
std::string json_type_word(const Json& value);

}  // namespace marlovent::core
