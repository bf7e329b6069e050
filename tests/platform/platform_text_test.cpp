/*
 * Checks text rules of the platform layer: turning UTF-16 and clipboard text blocks into UTF-8,
 * which links may be opened, and which autostart command lines may be stored. Strings with a NUL
 * inside are built with an explicit length, because a plain literal would end at the NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/autostart.h"
#include "platform/shell_open.h"
#include "core/utf16.h"

namespace marlovent::platform {
namespace {

// EF BF BD is U+FFFD in UTF-8. In the last case the first D83D has no partner and is replaced
// alone; reading resumes at the second one, which forms U+1F600 with DE00.
TEST(PlatformUtf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"", ""},
      {u"aé日", "aé日"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{char16_t(0xD83D)}, "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::utf16_to_utf8(c.in), c.out);
}

TEST(PlatformUtf16, UnicodeTextBlocksAreLittleEndianWithOneNulUnit) {
  // U+65E5 is stored low byte first, as E5 65, so two characters and the closing unit make 6
  // bytes.
  EXPECT_EQ(core::unicode_text_block("A日"), std::string("A\0\xE5\x65\0\0", 6));
  EXPECT_EQ(core::unicode_text_of_block(core::unicode_text_block("päste 😀")), "päste 😀");
  // A NUL unit inside the text is text; the terminating unit and any zero
  // fill after it are not; an odd trailing byte is dropped.
  struct Case {
    std::string block;
    std::string text;
  };
  // A block without a closing unit is read to its end. In the 10-byte block the units are a, 0, b,
  // 0, 0: the zero before b stays and the two after it go.
  const Case cases[] = {
      {std::string("a\0\0\0b\0", 6), std::string("a\0b", 3)},
      {std::string("a\0\0\0b\0\0\0\0\0", 10), std::string("a\0b", 3)},
      {std::string("a\0b", 3), "a"},
      {std::string("\0\0\0\0", 4), ""},
      {core::unicode_text_block(std::string("x\0y\0z", 5)), std::string("x\0y\0z", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(core::unicode_text_of_block(c.block), c.text);
}

TEST(PlatformShellOpen, OnlyPlainHttpLinksAreOpenable) {
  // The scheme may be in capitals, but a host must follow it, and a space or line break anywhere
  // refuses the link.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/path?q=1#f", true},
      {"HTTP://EXAMPLE.COM", true},
      {"http://127.0.0.1:8080/", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n--help", false},
      {"httpsx://example.com", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_url(url), ok) << url;
  EXPECT_FALSE(is_openable_url(std::string("https://a\0b", 11)));
}

TEST(PlatformAutostart, CommandLinesWithControlCharactersAreRefused) {
  EXPECT_TRUE(is_storable_command_line("\"/opt/Mar lo/marlovent\" --autostart"));
  EXPECT_TRUE(is_storable_command_line("\"/opt/日本/marlovent\" --autostart"));
  // A line break would let the rest stand as a line of its own, here a second Exec key. Spaces and
  // non-ASCII letters, as above, are fine.
  EXPECT_FALSE(is_storable_command_line("\"/opt/a\nExec=evil\" --autostart"));
  EXPECT_FALSE(is_storable_command_line("\"/opt/a\r\" --autostart"));
  EXPECT_FALSE(is_storable_command_line("\"/opt/a\t\" --autostart"));
  EXPECT_FALSE(is_storable_command_line(std::string("\"/a\0\"", 5)));
  EXPECT_FALSE(is_storable_command_line(""));
}

}  // namespace
}  // namespace marlovent::platform
