#include "settings/stored_json.h"

#include <set>

namespace marlovent::settings {

std::optional<core::Json> parse_stored_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || core::json_too_deep(text)) return std::nullopt;
  // The members of every open object, innermost last: a key always belongs
  // to the innermost open object, whatever arrays lie between.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  const core::Json::parser_callback_t watch = [&](int, core::Json::parse_event_t event, core::Json& parsed) {
    switch (event) {
      case core::Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case core::Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case core::Json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default: break;
    }
    return true;
  };
  core::Json value = core::Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> read_string_list(std::string_view text) {
  const auto value = parse_stored_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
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
