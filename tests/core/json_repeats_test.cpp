/*
 * Runs JSON texts through the parser that also notes a repeated key, and compares the noted path
 * and key with a table. The parsed value must stay the same as parse_json gives, so noting a
 * repeat is a report and not a refusal.
 */
#include "core/json_repeats.h"

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

TEST(JsonRepeats, NotesTheFirstKeyAnObjectGivesTwice) {
  struct Case {
    std::string_view label;
    std::string text;
    // An empty path is not the same as none: it means the repeat sits in the outermost object.
    std::optional<std::vector<std::string>> path;  // none: no repeat
    std::string key;
  };
  const Case cases[] = {
      {"a flat repeat", R"({"limit":1,"limit":2})", std::vector<std::string>{}, "limit"},
      {"a repeat two objects down", R"({"args":{"request":{"limit":1,"offset":0,"limit":2}}})",
       std::vector<std::string>{"args", "request"}, "limit"},
      {"a repeat in an object inside an array", R"({"items":[{"a":1},{"b":1,"b":2}]})",
       std::vector<std::string>{"items"}, "b"},
      {"the first repeat in text order", R"({"a":{"x":1,"x":2},"b":1,"b":2})", std::vector<std::string>{"a"}, "x"},
      {"a repeat after a closed sibling", R"({"a":{"k":1},"k":2,"k":3})", std::vector<std::string>{}, "k"},
      {"the same key in sibling objects", R"({"a":{"k":1},"b":{"k":2},"k":3})", std::nullopt, ""},
      {"keys that differ in case only", R"({"Limit":1,"limit":2})", std::nullopt, ""},
      {"an escaped spelling of the same key", R"({"limit":1,"li\u006dit":2})", std::vector<std::string>{}, "limit"},
      {"no object at all", R"([1,[2,3],"k"])", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parse_json_noting_repeats(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->value, parse_json(c.text).value()) << "the value is parse_json's";
    // Stops here on a mismatch, because the lines below dereference repeated.
    ASSERT_EQ(parsed->repeated.has_value(), c.path.has_value());
    if (c.path) {
      EXPECT_EQ(parsed->repeated->path, *c.path);
      EXPECT_EQ(parsed->repeated->key, c.key);
    }
  }
}

TEST(JsonRepeats, RefusesWhatParseJsonRefuses) {
  EXPECT_EQ(parse_json_noting_repeats("{").error(), "invalid JSON text");
  EXPECT_FALSE(parse_json_noting_repeats(std::string(kMaxJsonDepth + 1, '[')).has_value());
  EXPECT_EQ(repeated_key_text("limit"), "duplicate field `limit`");
}

}  // namespace
}  // namespace marlovent::core
