/*
 * Checks the helpers that shorten text, squeeze its white space and pick a title from its first
 * line that is not blank.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

// The limit counts characters, not bytes: the four-byte emoji uses one of the two places.
TEST(TextHelpers, TruncateCountsScalarValues) {
  struct Case {
    const char* text;
    std::size_t max;
    const char* expected;
  } cases[] = {
      {"0123456789", 10, "0123456789"},
      {"0123456789", 9, "012345678"},
      {"a\U0001F600b", 2, "a\U0001F600"},
      {"日本語", 2, "日本"},
      {"", 3, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.max), c.expected) << c.text;
}

TEST(TextHelpers, CollapseWhitespaceUsesUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  a \t b\n", "a b"},
      {"日本\u3000語\u00a0です", "日本 語 です"},
      {"\u2028\u205f", ""},
      {"a\u200bb", "a\u200bb"},  // zero-width space is not white space
      {"x\x1fy", "x\x1fy"},      // neither is the unit separator
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.text), c.expected) << c.text;
}

TEST(TextHelpers, FirstLineTitle) {
  EXPECT_EQ(first_line_title("\n  \r\n  first   line \r\nsecond"), "first line");
  // A lone carriage return does not end the line; it collapses to a space like other white space.
  EXPECT_EQ(first_line_title("a\rb\nc"), "a b");
  EXPECT_EQ(first_line_title(" \n\t\n"), std::nullopt);
  EXPECT_EQ(first_line_title(""), std::nullopt);
  // Titles are cut at 80 characters.
  EXPECT_EQ(first_line_title(std::string(100, 'x'))->size(), 80u);
}

}  // namespace
}  // namespace marlovent::core
