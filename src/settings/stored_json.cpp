/*
 * Reads stored text as strict JSON and converts lists of strings to and from it.
 */
#include "settings/stored_json.h"

#include "core/json_repeats.h"

namespace marlovent::settings {

std::optional<core::Json> parse_stored_json(std::string_view text) {
  // Refused before parsing, so the result does not depend on how the parser treats the mark.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto parsed = core::parse_json_noting_repeats(text);
  if (!parsed || parsed->repeated) return std::nullopt;
  return std::move(parsed->value);
}

std::optional<std::vector<std::string>> read_string_list(std::string_view text) {
  const auto value = parse_stored_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    // One wrong element voids the whole list: ["a", 1] gives none, not ["a"]. An empty array is a
    // valid, empty list.
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::string write_string_list(const std::vector<std::string>& values) {
  core::Json array = core::Json::array();
  for (const auto& value : values) array.push_back(value);
  return core::dump_json(array);
}

}  // namespace marlovent::settings
