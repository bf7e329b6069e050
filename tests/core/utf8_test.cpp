/*
 * Checks the UTF-8 helpers on good and broken bytes: counting, validating, trimming, ASCII case
 * folding and conversion to UTF-16.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

TEST(Utf8, CountsScalarValuesAndSurvivesInvalidBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("a日\U0001F600"), 3u);
  // Bytes that can start no sequence count as one character each.
  EXPECT_EQ(char_count("\xff\xfe"), 2u);
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));        // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));    // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe6\x97"));        // truncated
  EXPECT_TRUE(is_valid_utf8("日本語"));
  EXPECT_EQ(to_valid_utf8_lossy("a\xffz"), "a\uFFFDz");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace("\u3000 x y\u00a0\t"), "x y");
  EXPECT_EQ(trim_unicode_whitespace("\u200bx"), "\u200bx");
  EXPECT_EQ(trim_unicode_whitespace(" \u2028 "), "");
  // The ASCII trim drops the plain space at the end but keeps the ideographic one in front.
  EXPECT_EQ(trim_ascii_whitespace("\u3000x "), "\u3000x");
}

TEST(Utf8, BlankIsWhatTrimsToNothing) {
  // Zero-width space and invalid bytes are not white space; a truncated
  // sequence after white space still counts as a character.
  for (std::string_view text : {"", " ", "\u3000\t\n", " \u2028 \u00a0", "\u200b", " x ", "\xff", "  \xe6\x97",
                                "\u3000\u3000a"}) {
    // The blank test must agree with trimming on every text, so a change to one needs the same
    // change to the other.
    EXPECT_EQ(is_unicode_blank(text), trim_unicode_whitespace(text).empty()) << testing::PrintToString(text);
  }
  // Fixed answers as well, since two functions could agree and both be wrong.
  EXPECT_TRUE(is_unicode_blank(" \u3000\t"));
  EXPECT_FALSE(is_unicode_blank(" \xff"));
}

TEST(Utf8, CaseFoldingTouchesAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("ABC-Äz"), "abc-Äz");
  EXPECT_TRUE(ascii_iequals("Chrome.EXE", "chrome.exe"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
}

TEST(Utf8, Utf16Units) {
  // One unit for the letter and a surrogate pair for the emoji make 3.
  EXPECT_EQ(utf16_length("a\U0001F600"), 3u);
  EXPECT_EQ(to_utf16("\U0001F600"), std::u16string(u"\U0001F600"));
}

}  // namespace
}  // namespace marlovent::core
