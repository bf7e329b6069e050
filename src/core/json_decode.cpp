/*
 * Builds the refusal text for a value of the wrong kind: -3 where a boolean belongs gives
 * "expected a boolean, found negative integer".
 */
#include "core/json_decode.h"

namespace marlovent::core {

std::string found_word(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    return "negative integer";
  }
  return json_type_word(value);
}

DecodeError expected_found(std::string_view expected, const Json& value) {
  return DecodeError{"expected " + std::string(expected) + ", found " + found_word(value)};
}

}  // namespace marlovent::core
