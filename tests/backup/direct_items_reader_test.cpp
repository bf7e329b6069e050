// items.json read without a tree must give what the tree parse gives: the
// same items, value for value, or nothing, so that the tree parse decides.
// It must never take a text the tree parse refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "backup/direct_items_reader.h"

namespace marlovent::backup {
namespace {

// Puts each item on one line of packed JSON, so a single string comparison covers the members
// to_json_value writes, and a failure shows them. Line feeds inside strings are escaped, so the
// added one marks the end of an item.
std::string dumped(const std::vector<HistoryBackupItem>& items) {
  std::string out;
  for (const auto& item : items) out += to_json_value(item).dump() + "\n";
  return out;
}

// The direct reader against the tree parse on one text; `reads` is whether
// the direct reader is meant to read it itself.
void expect_agreement(const std::string& text, std::optional<bool> reads = std::nullopt) {
  const auto direct = read_items_directly(text);
  const auto tree = read_items_json_tree(text);
  // Without an expectation, either answer of the direct reader is accepted, and just the agreement
  // below is checked.
  if (reads) {
    EXPECT_EQ(direct.has_value(), *reads);
  }
  // The rule runs one way: the direct reader may give up on a text the tree parse reads, but
  // whatever it takes, the tree parse must take too, with the same values.
  if (direct) {
    // A failed ASSERT leaves this helper but not the test that called it, so the remaining texts
    // are still compared.
    ASSERT_TRUE(tree.has_value()) << "taken directly, refused by the tree parse";
    EXPECT_EQ(dumped(*direct), dumped(*tree));
  }
  // What the import calls answers as the tree parse does, message and all.
  const auto read = read_items_json(text);
  ASSERT_EQ(read.has_value(), tree.has_value());
  if (read) {
    EXPECT_EQ(dumped(*read), dumped(*tree));
  } else {
    EXPECT_EQ(read.error().kind(), tree.error().kind());
    // Comparing the message as well shows that a refusal looks the same to the caller whether or
    // not the direct reader was tried first.
    EXPECT_EQ(read.error().message(), tree.error().message());
  }
}

std::vector<HistoryBackupItem> varied_items() {
  HistoryBackupItem text;
  text.content = "line one\nline \"two\"\t\\ / \x7f \b\f\r \x01 { [ ] }";
  text.content_hash = "h1";
  text.created_at = text.last_copied_at = "2026-01-01T00:00:00.000Z";
  HistoryBackupItem wide = text;
  // Holds sequences of two, three and four bytes, and U+2028, a line separator that JSON allows
  // raw inside a string.
  wide.content = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8";
  wide.pinned_at = "2026-01-02T00:00:00.000Z";
  HistoryBackupItem rich = text;
  rich.item_kind = history::ClipboardItemKind::rich_text;
  rich.html_format = "<p>\n  a\n</p>";
  rich.rtf_content = "{\\rtf1 a}";
  rich.html_byte_size = 13;
  rich.rtf_byte_size = 9;
  HistoryBackupItem files = text;
  files.item_kind = history::ClipboardItemKind::file;
  files.content = "/a b/c\n/d";
  files.file_items = {{"/a b/c", "c", std::nullopt, false, 12, true, 0},
                      {"/d", "d", "", true, std::nullopt, false, -1}};
  HistoryBackupItem image = text;
  image.item_kind = history::ClipboardItemKind::image;
  image.content = "";
  image.image_file_name = "image_x.png";
  image.image_mime = "image/png";
  image.image_width = 9'223'372'036'854'775'807;
  image.image_height = 0;
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 alone does
  // not fit the signed type. With the largest value above, both ends of the range must survive the
  // round trip.
  image.image_byte_size = -9'223'372'036'854'775'807 - 1;
  return {text, wide, rich, files, image};
}

TEST(DirectItemsReader, AgreesWithTheTreeParseOnValidAndBrokenTexts) {
  const std::string written = write_items_json(varied_items()).value();
  // Left without its closing brace so that members can be added. It already holds the required
  // keys, so a case built on it fails or passes by what is added.
  const std::string item =
      R"({"item_kind": "text", "content": "x", "content_hash": "h", "created_at": "a", "last_copied_at": "b")";
  // The added members bring their own leading comma, and this closes the item and the list.
  // Passing just "," therefore gives an item with a trailing comma.
  const auto with = [&](std::string_view members) { return "[" + item + std::string(members) + "}]"; };
  struct Case {
    const char* name;
    std::string text;
    bool direct;  // read without the tree
  };
  const Case cases[] = {
      {"the export's own text", written, true},
      {"packed, members in another order", R"([{"last_copied_at":"b","created_at":"a","content_hash":"h",)"
                                           R"("content":"x","item_kind":"file","file_items":[]}])",
       true},
      {"an empty list", " [ ] ", true},
      {"an escaped key", R"([{"item\u005fkind": "text", "content": "x", "content_hash": "h", "created_at": "a",)"
                         R"( "last_copied_at": "b"}])",
       true},
      {"unicode escapes and a surrogate pair", with(R"(, "pinned_at": "\u00e9\u65E5\ud83d\ude00\u0000")"), true},
      {"nulls for the optional members", with(R"(, "pinned_at": null, "image_width": null, "html_format": null)"), true},
      {"negative zero", with(R"(, "image_width": -0)"), true},
      {"an unknown key", with(R"(, "future": {"a": [1, 2.5]})"), false},
      {"an unknown key repeated inside", with(R"(, "future": {"a": 1, "a": 2})"), false},
      {"a key twice", with(R"(, "content": "y")"), false},
      {"a required key missing", R"([{"item_kind": "text", "content": "x"}])", false},
      {"a required key null", with(R"(, "file_items": null)"), false},
      {"an unknown kind", R"([{"item_kind": "Text", "content": "x", "content_hash": "h", "created_at": "a",)"
                          R"( "last_copied_at": "b"}])",
       false},
      {"a fraction", with(R"(, "image_width": 1.0)"), false},
      {"an exponent", with(R"(, "image_width": 1e2)"), false},
      {"a leading zero", with(R"(, "image_width": 01)"), false},
      {"past int64", with(R"(, "image_width": 9223372036854775808)"), false},
      {"past uint64", with(R"(, "image_width": 18446744073709551616)"), false},
      {"a string for a number", with(R"(, "image_width": "1")"), false},
      {"a number for a string", with(R"(, "pinned_at": 1)"), false},
      {"true for a string", with(R"(, "pinned_at": true)"), false},
      {"a lone high surrogate", with(R"(, "pinned_at": "\ud83d")"), false},
      {"a lone low surrogate", with(R"(, "pinned_at": "\ude00")"), false},
      {"a short unicode escape", with(R"(, "pinned_at": "\u12")"), false},
      {"an unknown escape", with(R"(, "pinned_at": "\x41")"), false},
      {"a raw control character", with(", \"pinned_at\": \"a\tb\""), false},
      {"a raw line feed", with(", \"pinned_at\": \"a\nb\""), false},
      {"a lone continuation byte", with(", \"pinned_at\": \"\x80\""), false},
      {"an overlong sequence", with(", \"pinned_at\": \"\xC0\xAF\""), false},
      {"an encoded surrogate", with(", \"pinned_at\": \"\xED\xA0\x80\""), false},
      {"past U+10FFFF", with(", \"pinned_at\": \"\xF4\x90\x80\x80\""), false},
      {"a sequence cut by an escape", with(", \"pinned_at\": \"\xC3\\u00a9\""), false},
      {"a byte order mark", "\xEF\xBB\xBF[]", false},
      {"a trailing comma in the list", "[" + item + "},]", false},
      {"a trailing comma in an item", with(","), false},
      {"a number in the list", "[" + item + "}, 5]", false},
      {"a file item missing its position",
       with(R"(, "file_items": [{"file_path": "/a", "file_name": "a", "is_directory": false}])"), false},
      {"a file item with a string for a bool",
       with(R"(, "file_items": [{"file_path": "/a", "file_name": "a", "is_directory": "no", "position": 0}])"), false},
      {"text after the list", written + " x", false},
      {"the list left open", written.substr(0, written.size() - 1), false},
      {"an object, not a list", item + "}", false},
      {"truex", with(R"(, "file_items": [{"file_path": "/a", "file_name": "a", "is_directory": truex, "position": 0}])"),
       false},
  };
  for (const auto& c : cases) {
    // The checks fail on the same lines inside the helper whichever case is running, so the trace
    // adds the case's name.
    SCOPED_TRACE(c.name);
    expect_agreement(c.text, c.direct);
  }
}

// Every cut of the export's text and every byte of it replaced by a few
// others that matter to a JSON reader: wherever the text breaks, the two
// readers must still agree.
TEST(DirectItemsReader, AgreesWithTheTreeParseOnEveryCutAndReplacedByte) {
  const std::string written = write_items_json(varied_items()).value();
  // Stops short of the full length, so each cut lacks at least the final bracket. That is why the
  // direct reader can be required to give up on all of them, the empty text included.
  for (std::size_t length = 0; length < written.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    expect_agreement(written.substr(0, length), false);
  }
  for (std::size_t at = 0; at < written.size(); ++at) {
    // Quote and backslash move the ends of strings, comma and brace change the structure, 0 alters
    // numbers, and the last two are bytes that may not stand alone in a JSON string.
    for (const char replacement : {'"', '\\', ',', '}', '0', '\x80', '\x1f'}) {
      // Starts again from the untouched text, so at most one byte differs from the export.
      std::string broken = written;
      broken[at] = replacement;
      // The replacement is promoted to an integer and shown as a number, 34 for the quote, which
      // keeps unprintable bytes out of the message.
      SCOPED_TRACE("byte " + std::to_string(at) + " made " + std::to_string(replacement));
      // No expectation is passed because some replacements leave a valid text, such as a 0 in
      // place of a letter inside a content string.
      expect_agreement(broken);
    }
  }
}

}  // namespace
}  // namespace marlovent::backup
