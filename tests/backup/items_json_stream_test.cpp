// items.json read an item at a time must take and refuse exactly what the
// whole text's reading does, wherever the pieces it is handed end, and an
// error of the entry behind a broken text must still be the one answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "backup/items_json_stream.h"

namespace marlovent::backup {
namespace {

// Items are compared through their JSON, one per line, so a difference in any written field or in
// the order shows up in the failure text.
std::string dumped(const std::vector<HistoryBackupItem>& items) {
  std::string out;
  for (const auto& item : items) out += to_json_value(item).dump() + "\n";
  return out;
}

// The text handed over `piece` bytes at a time; past `fail_at` bytes the
// source answers an Io error instead.
TextSource source_of(const std::string& text, std::size_t piece,
                     std::optional<std::size_t> fail_at = std::nullopt) {
  // The position lives behind a shared pointer, so copies of the lambda go on from one place. The
  // text is held by reference and has to outlive the source.
  auto at = std::make_shared<std::size_t>(0);
  return [&text, piece, fail_at, at](char* into, std::size_t room) -> BackupResult<std::size_t> {
    // The check comes before the copy, so the call that crosses `fail_at` still delivers its
    // bytes. With pieces of 7 and a limit of 10, two calls hand over 14 bytes and the third fails.
    if (fail_at && *at >= *fail_at) return std::unexpected(HistoryBackupError::io(std::make_error_code(std::errc::io_error)));
    // At the end of the text this is 0, which is how the source says that nothing is left.
    const std::size_t n = std::min({room, piece, text.size() - *at});
    std::memcpy(into, text.data() + *at, n);
    *at += n;
    return n;
  };
}

// Drains the stream into a list, or gives back its first error and drops the items read before it,
// so the result can be set beside that of the whole reading.
BackupResult<std::vector<HistoryBackupItem>> streamed(TextSource source) {
  ItemsJsonStream stream(std::move(source));
  std::vector<HistoryBackupItem> items;
  for (;;) {
    auto next = stream.next();
    if (!next) {
      // Asked again, it answers the same.
      auto again = stream.next();
      EXPECT_TRUE(!again && again.error().kind() == next.error().kind());
      return std::unexpected(std::move(next.error()));
    }
    // A success holding an empty optional is the end of the list, as distinct from an error.
    if (!*next) return items;
    items.push_back(std::move(**next));
  }
}

// The whole reading is the reference, so no expected result is written down. Pieces of 1 and 3
// bytes end inside keys, escapes and multi-byte characters, while 1 MiB hands a short text over at
// once. For refusals the kind is compared, not the message.
void expect_agreement(const std::string& text) {
  const auto whole = read_items_json(text);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const auto read = streamed(source_of(text, piece));
    ASSERT_EQ(read.has_value(), whole.has_value());
    if (read) {
      EXPECT_EQ(dumped(*read), dumped(*whole));
    } else {
      EXPECT_EQ(read.error().kind(), whole.error().kind());
    }
  }
}

std::vector<HistoryBackupItem> varied_items() {
  HistoryBackupItem text;
  // Quotes, a backslash, all the brackets and a three-byte character stand inside the string,
  // where a reader that finds item ends by counting brackets could be misled.
  text.content = "line one\nline \"two\"\t\\ / { [ ] } \xE6\x97\xA5";
  text.content_hash = "h1";
  text.created_at = text.last_copied_at = "2026-01-01T00:00:00.000Z";
  HistoryBackupItem rich = text;
  rich.item_kind = history::ClipboardItemKind::rich_text;
  rich.html_format = "<p>\n  a\n</p>";
  rich.html_byte_size = 13;
  rich.rtf_byte_size = 0;
  HistoryBackupItem files = text;
  files.item_kind = history::ClipboardItemKind::file;
  files.pinned_at = "2026-01-02T00:00:00.000Z";
  // The two entries give each optional field once with a value and once without, so both forms are
  // written and read back.
  files.file_items = {{"/a b/c", "c", std::nullopt, false, 12, true, 0}, {"/d", "d", "", true, std::nullopt, false, 1}};
  return {text, rich, files};
}

// Cuts run from the empty text to one byte short of the end. Replacements put a structural
// character, or a byte that is not valid UTF-8 by itself, at every position. Many of the results
// are still valid, which is why agreement is asked for and not refusal.
TEST(ItemsJsonStream, AgreesWithTheWholeTextOnEveryCutAndReplacedByte) {
  const std::string written = write_items_json(varied_items()).value();
  for (std::size_t length = 0; length < written.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    expect_agreement(written.substr(0, length));
  }
  for (std::size_t at = 0; at < written.size(); ++at) {
    for (const char replacement : {'"', '\\', ',', '}', ']', '[', '\x80'}) {
      std::string broken = written;
      broken[at] = replacement;
      SCOPED_TRACE("byte " + std::to_string(at) + " made " + std::to_string(replacement));
      expect_agreement(broken);
    }
  }
}

TEST(ItemsJsonStream, AgreesWithTheWholeTextOnItsEdges) {
  // The closing brace is left off so that each text below can end the item or add members to it
  // first.
  const std::string item =
      R"({"item_kind": "text", "content": "x", "content_hash": "h", "created_at": "a", "last_copied_at": "b")";
  // Inside the list and the item's object these reach depths of 602 and 511, so a nesting limit
  // has to count the levels around an item and not start afresh within it.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string nearly_deep = std::string(509, '[') + std::string(509, ']');
  // Among them are a byte order mark, whole and cut short, text after the list, a trailing and a
  // missing comma, a list element that is no object, a repeated key, and a string holding a brace
  // and an escaped quote.
  const std::vector<std::string> texts = {
      "", "[]", " \n[ \t]\r\n ", "\xEF\xBB\xBF[" + item + "}]", "\xEF\xBB[]", "[" + item + "}] x",
      "[" + item + "},]", "[" + item + "} " + item + "}]", "[" + item + "}, 5]", item + "}",
      "[" + item + R"(, "future": )" + deep + "}]", "[" + item + R"(, "future": )" + nearly_deep + "}]",
      "[" + item + R"(, "content": "y"})" + "]", "[" + item + R"(, "x": "a}\"]"})" + "]",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    expect_agreement(text);
  }
}

TEST(ItemsJsonStream, ReadsAListOfManyPiecesItemForItem) {
  std::vector<HistoryBackupItem> items;
  for (int i = 0; i < 4000; ++i) {
    HistoryBackupItem item = varied_items()[static_cast<std::size_t>(i % 3)];
    // Lengths from 0 to 299 shift where each item falls, so the ends of the pieces land at many
    // different places within items.
    item.content += std::string(static_cast<std::size_t>(i % 300), 'a' + static_cast<char>(i % 26));
    items.push_back(std::move(item));
  }
  const std::string written = write_items_json(items).value();
  // Above 2 MiB, pieces of 100,000 bytes make at least 21 reads. Should the items shrink, this
  // fails instead of quietly testing a single piece.
  ASSERT_GT(written.size(), std::size_t{2} << 20);
  const auto read = streamed(source_of(written, 100'000));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(dumped(*read), dumped(items));
}

// The whole text is read before it is judged, so a fault of the entry
// further on (a CRC that does not match, a cut file) is what the reading
// of the whole text answers, and what the stream must answer too.
TEST(ItemsJsonStream, AnErrorOfTheEntryBehindABrokenTextIsTheOneAnswered) {
  const std::string written = write_items_json(varied_items()).value();
  std::string broken = written;
  // The fault sits at byte 10, so the stream can know early that the text is bad. It must still
  // read on, since the entry may yet fail behind it.
  broken[10] = '}';
  struct Case {
    const char* name;
    const std::string& text;
    std::optional<std::size_t> fail_at;
    HistoryBackupError::Kind kind;
  };
  const Case cases[] = {
      {"a broken text read to its end", broken, std::nullopt, HistoryBackupError::Kind::Json},
      {"a broken text whose entry fails further on", broken, written.size() - 5, HistoryBackupError::Kind::Io},
      {"a good text whose entry fails", written, written.size() - 5, HistoryBackupError::Kind::Io},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit lies five bytes before the end and the pieces are 7 long, so the error comes near
    // the end, long after the broken byte has been seen.
    const auto read = streamed(source_of(c.text, 7, c.fail_at));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind);
  }
}

}  // namespace
}  // namespace marlovent::backup
