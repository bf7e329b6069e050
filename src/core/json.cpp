/*
 * Writes and parses JSON text without letting the library throw, and names the kinds of value.
 * Parsing first walks the raw text to count open brackets, and the parser runs just when that
 * count stays within the limit.
 */
#include "core/json.h"

#include "core/json_scan.h"

namespace marlovent::core {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool json_too_deep(std::string_view text) {
  std::size_t depth = 0;
  JsonBracketScan scan;
  for (const char c : text) {
    switch (scan.step(c)) {
      case JsonBracketScan::Step::Open:
        // 512 brackets open at once pass; the 513th refuses the text without reading the rest.
        if (++depth > kMaxJsonDepth) return true;
        break;
      case JsonBracketScan::Step::Close:
        // A surplus closing bracket must not wrap the unsigned depth round to a huge number; the
        // parser refuses such text later.
        if (depth > 0) --depth;
        break;
      case JsonBracketScan::Step::Other: break;
    }
  }
  return false;
}

core::Expected<Json, std::string> parse_json(std::string_view text) {
  if (json_too_deep(text)) {
    return std::unexpected("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // With exceptions off, a syntax error comes back as a discarded value, tested next.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid JSON text"));
  return value;
}

std::string json_type_word(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating-point number";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: return "invalid value";
  }
  return "value";
}

}  // namespace marlovent::core
