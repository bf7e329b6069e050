/*
 * Builds deeply nested JSON and checks that the depth limit is exact, ignores brackets inside
 * strings, and also holds for stored settings.
 */
#include "core/json.h"

#include <string>

#include <gtest/gtest.h>

#include "settings/stored_json.h"

namespace marlovent::core {
namespace {

// Alternates arrays and objects so that both count towards the depth: nested(3) gives [{"k":[1]}].
// The second loop closes them in reverse, and its test before the decrement lets the unsigned
// index end at zero.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += inner;
  for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
  return text;
}

TEST(JsonDepth, TheLimitHoldsAtItsEdgeAndFarBeyond) {
  struct Case {
    std::size_t depth;
    bool parses;
  };
  // The limit itself is allowed: 512 levels parse and 513 do not.
  for (const Case c : {Case{1, true}, Case{kMaxJsonDepth, true}, Case{kMaxJsonDepth + 1, false},
                       Case{100'000, false}}) {
    const auto parsed = parse_json(nested(c.depth));
    EXPECT_EQ(parsed.has_value(), c.parses) << c.depth;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "JSON nested deeper than 512 levels");
    }
  }
}

TEST(JsonDepth, BracketsInsideStringsDoNotCount) {
  const std::string brackets(100'000, '[');
  // The real depth here is 1, however many brackets the string holds.
  EXPECT_FALSE(json_too_deep("[\"" + brackets + "\"]"));
  // An escaped quote does not end the string.
  EXPECT_FALSE(json_too_deep("[\"\\\"" + brackets + "\"]"));
  EXPECT_TRUE(parse_json("{\"a\":\"" + brackets + "\"}").has_value());
  // Closing brackets in text do not buy depth for the brackets after them.
  EXPECT_TRUE(json_too_deep(std::string(600, ']') + std::string(600, '[')));
}

TEST(JsonDepth, StoredJsonIsHeldToTheSameLimit) {
  EXPECT_TRUE(settings::parse_stored_json(nested(kMaxJsonDepth)).has_value());
  EXPECT_FALSE(settings::parse_stored_json(nested(100'000)).has_value());
}

}  // namespace
}  // namespace marlovent::core
