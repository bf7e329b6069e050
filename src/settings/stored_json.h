#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::settings {

// Reads stored setting text as one JSON value: JSON white space may stand
// around it and nothing else; a member given twice in one object, a byte
// order mark or broken JSON make the text unreadable (none).
std::optional<core::Json> parse_stored_json(std::string_view text);

// A JSON array of strings; none for any other stored text.
std::optional<std::vector<std::string>> read_string_list(std::string_view text);
// The compact JSON array of the strings.
std::string write_string_list(const std::vector<std::string>& values);

}  // namespace marlovent::settings
