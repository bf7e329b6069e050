#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace marlovent::core {

// Records keep their declared field order on the wire.
using Json = nlohmann::ordered_json;

// Never throws: text that is not valid UTF-8 is replaced rather than
// aborting the encoding of a whole record.
std::string dump_json(const Json& value);

// Parses without exceptions; the error text says what was found.
std::expected<Json, std::string> parse_json(std::string_view text);

// What a JSON value is, in words for refusal texts ("string", "integer", ...).
std::string json_type_word(const Json& value);

}  // namespace marlovent::core
