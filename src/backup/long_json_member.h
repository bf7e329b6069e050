#pragma once

// A sealed backup's envelope is a small JSON object around one string of
// tens of megabytes. Parsed whole, that string went through the parser a
// byte at a time and was copied three times over; this finds it in the
// text instead, so the parser reads only the rest.

#include <optional>
#include <string>
#include <string_view>

namespace marlovent::backup {

struct LongJsonMember {
  std::string rest;        // the text with the member's value made ""
  std::string_view value;  // the value's characters, a view into the input
};

// The top-level member `key` of the object in `text`, when its key is
// written without escapes and its value is a string of printable ASCII
// other than '"' and '\': such a string means exactly its characters, so
// the value taken here is what a parser would give. None for anything
// else (the caller then parses the text whole, with its own verdict).
std::optional<LongJsonMember> split_long_json_member(std::string_view text, std::string_view key);

}  // namespace marlovent::backup
