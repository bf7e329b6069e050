#pragma once

// JSON objects that give a key twice. The JSON text format leaves such an
// object's meaning open; readers here refuse it rather than let the last
// value silently win.

#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::core {

struct JsonRepeatedKey {
  // The keys leading from the outermost object down to the one that gives
  // `key` twice; array positions on the way are not named.
  std::vector<std::string> path;
  std::string key;
};

struct JsonNotingRepeats {
  Json value;
  std::optional<JsonRepeatedKey> repeated;  // the first repeat in text order
};

// parse_json's rules and refusals, noting the first repeated key.
core::Expected<JsonNotingRepeats, std::string> parse_json_noting_repeats(std::string_view text);

// "duplicate field `key`", the reader's complaint about a repeat.
std::string repeated_key_text(std::string_view key);

}  // namespace marlovent::core
