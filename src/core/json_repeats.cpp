/*
 * Parses JSON while a callback follows the parser through the text and notes the first key that an
 * object gives twice. The callback keeps a stack of the arrays and objects still open, pushed at
 * each start and popped at each end, so the top is the one being read. A repeat does not fail the
 * parse; it is returned beside the value for the caller to judge.
 */
#include "core/json_repeats.h"

#include <unordered_set>

#include <fmt/format.h>

namespace marlovent::core {
namespace {

// One open array or object; an object remembers its keys so far and the
// last of them, which names the value being read.
struct OpenValue {
  bool object = false;
  std::unordered_set<std::string> keys;
  std::string last_key;
};

}  // namespace

core::Expected<JsonNotingRepeats, std::string> parse_json_noting_repeats(std::string_view text) {
  if (json_too_deep(text)) {
    return std::unexpected("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  std::vector<OpenValue> open;
  std::optional<JsonRepeatedKey> repeated;
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open.push_back(OpenValue{true, {}, {}}); break;
      case Json::parse_event_t::array_start: open.push_back(OpenValue{}); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (open.empty() || !open.back().object || !parsed.is_string()) break;
        std::string key = parsed.get<std::string>();
        OpenValue& object = open.back();
        // A failed insert means the key was seen in this same object; the second test keeps the
        // earliest repeat.
        if (!object.keys.insert(key).second && !repeated) {
          JsonRepeatedKey found;
          // The top entry is left out, being the object with the repeat. For {"a":[{"b":1,"b":2}]}
          // the path is "a" and the key "b".
          for (std::size_t i = 0; i + 1 < open.size(); ++i) {
            if (open[i].object) found.path.push_back(open[i].last_key);
          }
          found.key = key;
          repeated = std::move(found);
        }
        object.last_key = std::move(key);
        break;
      }
      default: break;
    }
    // Returning false would drop the value from the result.
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid JSON text"));
  return JsonNotingRepeats{std::move(value), std::move(repeated)};
}

std::string repeated_key_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

}  // namespace marlovent::core
