/*
 * Checks the conversion of clipboard HTML to plain text and the readers and writers for rich text
 * and file lists. The first tests call the converter and the offset parser directly on strings;
 * the later ones go through a simulated clipboard that can be held open, refuse a format or fail a
 * read. They rely on a difference in results: an empty optional means there is nothing usable,
 * while an error means the operation could not be done. Blocks are compared byte for byte,
 * including their closing NULs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clipboard/clipboard_formats.h"
#include "platform/sim/sim_clipboard.h"
#include "core/utf16.h"
#include "support/temp_dir.h"

namespace marlovent::clipboard {
namespace {

using platform::Fmt;
using core::unicode_text_block;
using platform::sim::SimClipboard;

struct HtmlCase {
  const char* name;
  std::string html;
  std::optional<std::string> text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HtmlCase. A failing case is then shown by name and not as a dump of its members.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class HtmlToPlainText : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToPlainText, ConvertsAsTheScanRulesSay) {
  // The first argument is text that is already present. Passing none forces the conversion of the
  // HTML.
  EXPECT_EQ(html_to_plain_text(std::nullopt, GetParam().html), GetParam().text);
}

// A CF_HTML block whose offsets point at "<b>x</b>" inside the document.
std::string cf_html(std::string_view start, std::string_view end, std::string_view body) {
  // Only the fragment offsets vary. They count from the start of the whole block, so the header's
  // own length is part of them, and a change in their number of digits moves the body.
  return "Version:0.9\r\nStartHTML:0\r\nEndHTML:0\r\nStartFragment:" + std::string(start) +
         "\r\nEndFragment:" + std::string(end) + "\r\n" + std::string(body);
}

// Entities are decoded in one pass: in "&amp;amp;" the first five characters become "&" and the
// remaining "amp;" is plain text, giving "&amp;". Block tags that meet give a single line break,
// while two <br> in a row give two. Other tags act as a space, as in "one</b>two". When the
// fragment offsets cannot be used, the text is taken from "<html" onwards, so that the header
// lines do not end up in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToPlainText,
    testing::Values(
        HtmlCase{"entity escaped twice decodes once", "&amp;amp;", "&amp;"},
        HtmlCase{"unknown entity stays", "a &bogus; b", "a &bogus; b"},
        HtmlCase{"table entities", "&lt;&gt;&quot;&apos;&#39;&nbsp;x", "<>\"'' x"},
        HtmlCase{"ampersand and twelve characters flush after the 13th byte", "&abcdefghijkl;rest",
                 "&abcdefghijkl;rest"},
        HtmlCase{"an open entity at the end is kept", "tom &amp", "tom &amp"},
        HtmlCase{"closing tag separates words", "one</b>two", "one two"},
        HtmlCase{"white space runs collapse, ends trimmed", "  a\r\n\t b\u3000 ", "a b"},
        HtmlCase{"no <html: whole text", "<p>plain</p>", "plain"},
        HtmlCase{"start not below end: from <html on, header excluded",
                 cf_html("90", "90", "<html><body>Doc text</body></html>"), "Doc text"},
        HtmlCase{"end past the block: from <html on", cf_html("10", "99999", "<html>Whole</html>"), "Whole"},
        HtmlCase{"fragment of tags and blanks only", cf_html("0", "0", "<html> <br> </html>"), ""},
        HtmlCase{"a heading and a list keep their lines",
                 "<h1>Agenda</h1>\n<ul>\n  <li>Budget   review</li>\n  <li>予算の確認</li>\n</ul>",
                 "Agenda\nBudget review\n予算の確認"},
        HtmlCase{"paragraphs and rows are lines, nested blocks give one break",
                 "<div><p>first</p></div><div><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table></div>",
                 "first\na b\nc"},
        HtmlCase{"each <br> is a line break, also written <BR/> or <br >",
                 "one<br>two<BR/><br >three", "one\ntwo\n\nthree"},
        HtmlCase{"line breaks of the source are white space", "a\nb<P CLASS=\"x\">c\r\n  d</P>", "a b\nc d"},
        HtmlCase{"breaks before the first and after the last line go", "<p></p><br><p> x </p><br><div></div>", "x"},
        HtmlCase{"inline tags stay spaces", "<span>Bud</span><b>get</b> <i>review</i>", "Bud get review"},
        HtmlCase{"a tag name that only begins like a block tag", "a<pre>b</pre><param>c<press>d", "a\nb\nc d"}));

std::string three_digits(std::size_t n) {
  std::string text = std::to_string(n);
  // Pads with zeros on the left, so 92 becomes "092". The min keeps the unsigned subtraction from
  // wrapping when the number has more than three digits.
  return std::string(3 - std::min<std::size_t>(3, text.size()), '0') + text;
}

TEST(HtmlToPlainTextFragment, TakesTheBytesBetweenTheOffsets) {
  const std::string body = "<html><body>ignored<b>x</b>tail</body></html>";
  // The offsets can be known only once the block exists, so it is built with "000" first, measured
  // and built again. The body starts at byte 73, which puts "<b>" at 92 and "tail" at 100. Written
  // as "92", the number would be one digit shorter and shift the body away from the measured
  // place.
  std::string html = cf_html("000", "000", body);
  const std::size_t start = html.find("<b>");
  const std::size_t end = html.find("tail");
  html = cf_html(three_digits(start), three_digits(end), body);
  ASSERT_EQ(html.find("<b>"), start) << "offsets of equal width keep the layout";
  EXPECT_EQ(html_to_plain_text(std::nullopt, html), "x");
}

TEST(HtmlToPlainTextFragment, ACutInsideACharacterYieldsReplacement) {
  const std::string body = "<html>\xE6\x97\xA5\xE6\x9C\xAC</html>";
  std::string html = cf_html("000", "000", body);
  const std::size_t start = html.find('\xE6') + 1;  // inside the first character
  const std::size_t end = html.find("</html>");
  html = cf_html(three_digits(start), three_digits(end), body);
  // The cut leaves two continuation bytes of the first character. Each becomes its own replacement
  // character, and the second character, which is whole, is kept.
  EXPECT_EQ(html_to_plain_text(std::nullopt, html), "\xEF\xBF\xBD\xEF\xBF\xBD\xE6\x9C\xAC");
}

TEST(HtmlToPlainTextFragment, PresentTextWinsAndNoHtmlGivesNothing) {
  EXPECT_EQ(html_to_plain_text(std::string(" as is "), std::string("<b>x</b>")), " as is ");
  EXPECT_EQ(html_to_plain_text(std::nullopt, std::nullopt), std::nullopt);
}

TEST(CfHtmlOffset, ReadsOnlyValidNumbersInTheFirst24Lines) {
  EXPECT_EQ(parse_cf_html_offset("StartFragment:+42\r\n", "StartFragment:"), 42u);
  EXPECT_EQ(parse_cf_html_offset("  StartFragment:  7  \n", "StartFragment:"), 7u);
  EXPECT_EQ(parse_cf_html_offset("StartFragment:x\nStartFragment:9\n", "StartFragment:"), 9u)
      << "a line without a valid number is passed over";
  EXPECT_EQ(parse_cf_html_offset("StartFragment:-1\n", "StartFragment:"), std::nullopt);
  // One more than the largest unsigned 64-bit value. It must count as no number and not wrap round
  // to 0.
  EXPECT_EQ(parse_cf_html_offset("StartFragment:18446744073709551616\n", "StartFragment:"), std::nullopt);
  std::string late(23, '\n');
  EXPECT_EQ(parse_cf_html_offset(late + "StartFragment:5", "StartFragment:"), 5u) << "line 24";
  EXPECT_EQ(parse_cf_html_offset(late + "\nStartFragment:5", "StartFragment:"), std::nullopt) << "line 25";
}

// --- readers and writers on the sim clipboard -----------------------------------

TEST(RichTextRead, ReadsHtmlUpToItsCapPlusOneAndTreatsLargerAsAbsent) {
  SimClipboard clip;
  // The 8 bytes of markup are padded with spaces to one byte above the cap. The writer accepts
  // HTML of exactly the cap and adds a NUL, so a block of 2,097,153 bytes is the largest it can
  // produce, and the reader must take it.
  const std::string fits = "<b>x</b>" + std::string(RICH_TEXT_FORMAT_MAX_BYTES + 1 - 8, ' ');
  ASSERT_EQ(fits.size(), 2'097'153u);
  clip.external_write({{Fmt::HTMLFormat, fits}});
  auto read = read_rich_text_clipboard(clip);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->plain_text, "x");
  EXPECT_EQ(read->html, fits.substr(0, fits.find_last_not_of('\0') + 1));

  // One more space makes the HTML count as absent. The plain text beside it does not help, because
  // text alone is not rich text.
  clip.external_write({{Fmt::HTMLFormat, fits + " "}, {Fmt::CF_UNICODETEXT, unicode_text_block("text")}});
  EXPECT_EQ(read_rich_text_clipboard(clip), std::nullopt) << "2,097,154 bytes: absent, so no rich format at all";
}

TEST(RichTextRead, KeepsTheUnicodeTextAndBothParts) {
  SimClipboard clip;
  // The explicit lengths keep the NULs: two after the 8 characters of HTML and one after the 9 of
  // RTF. Both parts must come back without them, while the spaces around the plain text stay.
  clip.external_write({{Fmt::CF_UNICODETEXT, unicode_text_block(" plain ")},
                       {Fmt::HTMLFormat, std::string("<i>h</i>\0\0", 10)},
                       {Fmt::RichTextFormat, std::string("{\\rtf1 r}\0", 10)}});
  auto read = read_rich_text_clipboard(clip);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->plain_text, " plain ") << "untrimmed";
  EXPECT_EQ(read->html, "<i>h</i>") << "trailing NULs cut";
  EXPECT_EQ(read->rtf, "{\\rtf1 r}");
  EXPECT_FALSE(clip.is_open());
}

TEST(RichTextRead, GivesNothingWithoutUsableText) {
  struct Case {
    const char* name;
    SimClipboard::Formats formats;
  };
  const std::vector<Case> cases = {
      {"RTF only, no text to derive", {{Fmt::RichTextFormat, "{\\rtf1 x}"}}},
      {"HTML of tags and blanks only", {{Fmt::HTMLFormat, "<html> <br/> &nbsp; </html>"}}},
      {"plain text only", {{Fmt::CF_UNICODETEXT, unicode_text_block("t")}}},
      {"blank unicode text", {{Fmt::CF_UNICODETEXT, unicode_text_block(" \t")}, {Fmt::RichTextFormat, "r"}}},
  };
  for (const auto& c : cases) {
    // A fresh clipboard for each case, so no format is left over from the one before.
    SimClipboard clip;
    clip.external_write(c.formats);
    EXPECT_EQ(read_rich_text_clipboard(clip), std::nullopt) << c.name;
  }
}

TEST(RichTextRead, GivesNothingWhenHeldOrAPartFails) {
  SimClipboard clip;
  clip.external_write({{Fmt::HTMLFormat, "<b>x</b>"}});
  clip.hold_open(true);
  EXPECT_EQ(read_rich_text_clipboard(clip), std::nullopt);
  clip.hold_open(false);
  // The HTML is readable on its own, but a part that is present and cannot be read makes the whole
  // result empty instead of giving half an item.
  clip.external_write({{Fmt::HTMLFormat, "<b>x</b>"}, {Fmt::RichTextFormat, "r"}});
  clip.fail_reads(Fmt::RichTextFormat);
  EXPECT_EQ(read_rich_text_clipboard(clip), std::nullopt);
  // The session must be closed on the failing path too, or the clipboard would stay open to the
  // reader.
  EXPECT_FALSE(clip.is_open());
}

TEST(RichTextWrite, PutsTextThenNulTerminatedParts) {
  SimClipboard clip;
  clip.external_write({{Fmt::PNG, "old"}});
  // The old PNG must be gone afterwards, so writing replaces the content. An empty RTF string is
  // still put on as a block of one NUL.
  ASSERT_TRUE(write_rich_text_clipboard(clip, "t", std::string("<b>t</b>"), std::string("")));
  EXPECT_EQ(clip.contents(), (SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("t")},
                                                    {Fmt::HTMLFormat, std::string("<b>t</b>\0", 9)},
                                                    {Fmt::RichTextFormat, std::string("\0", 1)}}));
}

TEST(RichTextWrite, AnOversizedHtmlFailsAfterThePlainTextIsOnTheClipboard) {
  SimClipboard clip;
  EXPECT_FALSE(write_rich_text_clipboard(clip, "t", std::string(RICH_TEXT_FORMAT_MAX_BYTES + 1, 'h'), std::nullopt));
  // The text is written first and is not taken back when the HTML turns out to be too large. A
  // caller that gets false may therefore find the clipboard changed.
  EXPECT_EQ(clip.contents(), (SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("t")}}));
  EXPECT_TRUE(write_rich_text_clipboard(clip, "t", std::string(RICH_TEXT_FORMAT_MAX_BYTES, 'h'), std::nullopt));
}

TEST(FileListBlock, HasTheDropFilesLayoutAndReadsBack) {
  const std::vector<std::filesystem::path> paths = {"/tmp/a b.txt", "/tmp/\U0001F600"};
  const auto block = file_list_block(paths);
  ASSERT_TRUE(block.has_value());
  // The DROPFILES header: the first four bytes give the offset of the list, 0x14 or 20, which is
  // the header's own size, and the last four set the flag for wide characters. The length is given
  // because the bytes contain NULs.
  const std::string header("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20);
  EXPECT_EQ(block->substr(0, 20), header);
  std::u16string list = u"/tmp/a b.txt";
  // Each path ends with a NUL and one more NUL ends the list. They are pushed singly because
  // appending a literal would stop at the first NUL. The second name is outside the basic plane
  // and takes two UTF-16 units.
  list.push_back(u'\0');
  list += u"/tmp/\U0001F600";
  list.push_back(u'\0');
  list.push_back(u'\0');
  EXPECT_EQ(block->substr(20), core::utf16le_bytes(list));
  EXPECT_EQ(parse_file_list_block(*block), paths);
  EXPECT_EQ(file_list_block({}), std::nullopt);
  EXPECT_EQ(file_list_block({"/tmp/x", ""}), std::nullopt) << "a path with no unit";
  EXPECT_EQ(parse_file_list_block("short"), std::nullopt);
}

TEST(FileListRead, NothingWithoutTheFormatAndFailureWhenHeld) {
  SimClipboard clip;
  clip.external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("t")}});
  // Two layers: the outer one tells whether the clipboard could be read, the inner one whether it
  // held a file list. Text alone is a successful read with no list, whereas a held clipboard is an
  // error.
  auto none = read_clipboard_file_list(clip);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);

  clip.external_write({{Fmt::CF_HDROP, *file_list_block({"/a", "/b"})}});
  auto read = read_clipboard_file_list(clip);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, (std::vector<std::filesystem::path>{"/a", "/b"}));
  clip.hold_open(true);
  EXPECT_FALSE(read_clipboard_file_list(clip).has_value());
}

TEST(FileListPayload, WritesTheListWithCopyEffectOrNothingWhenAFileIsMissing) {
  test_support::TempDir dir;
  const auto present = dir / "present.txt";
  std::ofstream(present) << "x";
  std::filesystem::create_directory(dir / "folder");
  SimClipboard clip;
  clip.external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("before")}});

  // One missing path refuses the whole list, and so does an empty list. Both are found before the
  // clipboard is emptied, so the earlier text is still there.
  EXPECT_EQ(set_file_list_clipboard_payload(clip, {present, dir / "gone.txt"}).error(),
            FileListPayloadError::FilesMissing);
  EXPECT_EQ(set_file_list_clipboard_payload(clip, {}).error(), FileListPayloadError::FilesMissing);
  EXPECT_EQ(clip.contents().at(Fmt::CF_UNICODETEXT), unicode_text_block("before")) << "clipboard untouched";

  ASSERT_TRUE(set_file_list_clipboard_payload(clip, {present, dir / "folder"}).has_value());
  EXPECT_EQ(clip.contents().at(Fmt::CF_HDROP), *file_list_block({present, dir / "folder"}));
  // The value 1 as four little-endian bytes, DROPEFFECT_COPY, tells the receiver to copy the files
  // and not move them.
  EXPECT_EQ(clip.contents().at(Fmt::PreferredDropEffect), std::string("\x01\0\0\0", 4));

  clip.refuse_format(Fmt::CF_HDROP);
  EXPECT_EQ(set_file_list_clipboard_payload(clip, {present}).error(), FileListPayloadError::FileListRefused);
  // The file list is allowed again before the drop effect is refused, so that the last call meets
  // just the one refusal.
  clip.refuse_format(Fmt::CF_HDROP, false);
  clip.refuse_format(Fmt::PreferredDropEffect);
  EXPECT_TRUE(set_file_list_clipboard_payload(clip, {present}).has_value()) << "the effect is optional";
}

}  // namespace
}  // namespace marlovent::clipboard
