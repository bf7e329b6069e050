// The backup records: items.json written an item at a time gives the text
// of the whole array, and the reader under every record limits how deep a
// document nests and tells repeated keys from the same key in two objects.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/backup_records.h"

namespace marlovent::backup {
namespace {

// Wraps inner in exactly depth arrays: nested(2) gives "[[0]]". The innermost value adds no level
// of its own, so depth is the number the reader's limit is compared with.
std::string nested(std::size_t depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(BackupRecords, ItemsJsonIsThePrettyTextOfTheWholeArray) {
  HistoryBackupItem text;
  // Line feed, quotes, tab and brackets sit inside the string, so a writer that took them for
  // structure, or wrote them unescaped, would differ from the dump.
  text.content = "line one\nline \"two\"\t{ [ ] }";
  text.content_hash = "h1";
  text.created_at = text.last_copied_at = "2026-01-01T00:00:00.000Z";
  HistoryBackupItem rich = text;
  rich.item_kind = history::ClipboardItemKind::rich_text;
  rich.html_format = "<p>\n  a\n</p>";
  rich.html_byte_size = 13;
  // Zero is a value that was set, unlike an optional left empty, and the two must stay distinct in
  // the written text.
  rich.rtf_byte_size = 0;
  HistoryBackupItem files = text;
  files.item_kind = history::ClipboardItemKind::file;
  files.content = "/a b/c\n/d";
  // The first entry leaves its third member empty and the second sets it to "", so absent and
  // empty strings are both compared. The other optionals are likewise set in one entry and unset
  // in the other.
  files.file_items = {{"/a b/c", "c", std::nullopt, false, 12, true, 0}, {"/d", "d", "", true, std::nullopt, {}, 1}};
  HistoryBackupItem image = text;
  image.item_kind = history::ClipboardItemKind::image;
  image.content = "";
  image.image_file_name = "image_x.png";
  image.image_width = 2;
  image.pinned_at = "2026-01-02T00:00:00.000Z";
  HistoryBackupItem long_text = text;
  // 3000 copies of 1500 letters come to 4,500,000 bytes of content alone, before keys and
  // indentation.
  long_text.content = std::string(1500, 'w');
  // Past the pieces the text is kept in: several mebibytes.
  const std::vector<HistoryBackupItem> many(3000, long_text);
  // The empty list has its own layout, since the library dumps an empty array as [] with no line
  // breaks. The others cover a first item, a comma between items, and nested lists that close
  // right before the next item.
  const std::vector<std::vector<HistoryBackupItem>> lists = {{}, {text}, {text, rich, files, image}, {files, files}, many};
  for (const auto& list : lists) {
    core::Json array = core::Json::array();
    for (const auto& item : list) array.push_back(to_json_value(item));
    const auto written = write_items_json(list);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, array.dump(2)) << list.size();
  }
  HistoryBackupItem broken = text;
  // The byte 0xff cannot occur in UTF-8. The bad item comes second, so the refusal must also
  // discard the good item that was already taken.
  broken.content = "\xff";
  const auto refused = write_items_json({text, broken});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), HistoryBackupError::Kind::Json);
}

// Every string is written as the strict pretty dump writes it, and what it
// refuses as not UTF-8 is refused, with nothing of the item left behind.
TEST(BackupRecords, ItemsJsonStringsAreTheDumpsEscapesAndItsUtf8Rule) {
  std::string controls;
  // Starting at 0 puts the NUL character in as well, giving 32 bytes. They are appended one at a
  // time because a string built from a plain literal would end at the NUL.
  for (char c = 0; c < 0x20; ++c) controls += c;
  // The sequences sit on the edges of what UTF-8 allows: U+0080 and U+07FF for two bytes, U+0800
  // for three, U+D7FF and U+E000 on either side of the surrogates, U+10000 and U+10FFFF for four.
  const std::string valid[] = {
      controls,
      "quote \" backslash \\ slash / delete \x7f",
      "two \xc3\xa9 three \xe2\x82\xac \xef\xbf\xbf four \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
      "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80",
      "",
  };
  for (const auto& text : valid) {
    HistoryBackupItem item;
    item.content = text;
    item.content_hash = text;
    item.item_kind = history::ClipboardItemKind::file;
    // The same text also goes through the strings of a nested file item, so they are held to the
    // same escapes as the item's own members.
    item.file_items = {{text, text, text, false, -1, false, 0}};
    const auto written = write_items_json({item});
    ASSERT_TRUE(written.has_value()) << text;
    EXPECT_EQ(*written, core::Json::array({to_json_value(item)}).dump(2)) << text;
  }
  // Several of these lie one step beyond a valid sequence above: ed 9f bf is accepted and ed a0 80
  // is not, f4 8f bf bf is accepted and f4 90 80 80 is not.
  const std::string invalid[] = {
      "\x80",             // a continuation byte alone
      "\xc0\x80",         // overlong
      "\xc1\xbf",         // overlong
      "\xe0\x9f\xbf",     // overlong
      "\xed\xa0\x80",     // a surrogate
      "\xf0\x8f\xbf\xbf", // overlong
      "\xf4\x90\x80\x80", // past U+10FFFF
      "\xf5\x80\x80\x80",
      "\xff",
      "end \xe2\x82",      // cut short
      "\xe2\x28\xa1",     // a lead byte without its continuation
  };
  HistoryBackupItem good;
  good.content = "good";
  for (const auto& text : invalid) {
    HistoryBackupItem bad = good;
    bad.content = text;
    // The strict handler makes the library throw instead of replacing or dropping bad bytes. This
    // first shows that the reference refuses the text, so the writer's refusal below is measured
    // against it.
    EXPECT_THROW((void)core::Json(text).dump(2, ' ', false, nlohmann::detail::error_handler_t::strict),
                 core::Json::exception);
    std::string out;
    // Each piece is copied into out at once, so the test does not depend on how long the view
    // stays valid.
    ItemsJsonWriter writer([&](std::string_view piece) -> BackupResult<void> {
      out += piece;
      return {};
    });
    const auto refused = writer.add(bad);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error().kind(), HistoryBackupError::Kind::Json);
    // The same writer goes on after the refusal. A bracket, comma or half item left over from the
    // bad one would make out differ from a list that held the good item alone.
    ASSERT_TRUE(writer.add(good).has_value());
    ASSERT_TRUE(writer.finish().has_value());
    EXPECT_EQ(out, write_items_json({good}).value());
  }
}

TEST(BackupRecords, DepthAndRepeatedKeys) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  const std::size_t limit = core::kMaxJsonDepth;
  // The unknown key case nests only limit arrays, but the object around them is one more level,
  // which makes limit + 1. Brackets inside a string add no level, and in the last case each "a"
  // belongs to a different object, so none is a repeat.
  const Case cases[] = {
      {"at the depth limit", nested(limit), true},
      {"one level past it", nested(limit + 1), false},
      // Unknown keys are skipped by the records, but not read without bound.
      {"deep under an unknown key", "{\"app\": \"Marlovent\", \"extra\": " + nested(limit) + "}", false},
      {"brackets inside a string", "{\"text\": \"" + std::string(limit + 1, '[') + "\"}", true},
      {"a key twice", R"({"a": 1, "b": 2, "a": 3})", false},
      {"a key twice in a nested object", R"([{"a": 1}, {"b": {"c": 1, "c": 2}}])", false},
      {"the same key in two objects", R"([{"a": 1}, {"a": 2, "b": {"a": 3}}])", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_backup_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.readable) << c.name;
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind(), HistoryBackupError::Kind::Json) << c.name;
    }
  }
}

// items.json is read an element at a time; whatever the list holds around
// its items, the answer is the whole list or a refusal of the whole text.
TEST(BackupRecords, ItemsJsonIsReadWholeOrNotAtAll) {
  HistoryBackupItem first;
  first.content = "first";
  first.content_hash = "h1";
  first.created_at = first.last_copied_at = "2026-01-01T00:00:00.000Z";
  HistoryBackupItem second = first;
  second.item_kind = history::ClipboardItemKind::file;
  second.content = "/a";
  second.file_items = {{"/a", "a", std::nullopt, false, 1, std::nullopt, 0}};
  // These texts are packed, while the "as written" case below is indented, so both layouts are
  // read.
  const std::string one = to_json_value(first).dump();
  const std::string two = to_json_value(second).dump();
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> contents;  // none: refused
  };
  // An empty vector means a list read with no items, while nullopt means a refusal. In the
  // repeated key case, substr drops the closing brace so that a second "content" can be added to a
  // complete item; the sound item before it must be refused along with it.
  const Case cases[] = {
      {"an empty list", "[]", std::vector<std::string>{}},
      {"two items", "[" + one + ", " + two + "]", std::vector<std::string>{"first", "/a"}},
      {"as written", write_items_json({first, second, first}).value(),
       std::vector<std::string>{"first", "/a", "first"}},
      {"an object, not a list", "{\"items\": [" + one + "]}", std::nullopt},
      {"a number after an item", "[" + one + ", 5]", std::nullopt},
      {"a list inside the list", "[" + one + ", []]", std::nullopt},
      {"an item missing a key", "[" + one + ", {\"content\": \"x\"}]", std::nullopt},
      {"a repeated key in the last item", "[" + one + ", " + one.substr(0, one.size() - 1) + ", \"content\": \"y\"}]",
       std::nullopt},
      {"text after the list", "[" + one + "] x", std::nullopt},
      {"the list left open", "[" + one + ",", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_items_json(c.text);
    // Has to be an ASSERT: once both sides agree, a successful read also means that contents is
    // set, and both are dereferenced below.
    ASSERT_EQ(read.has_value(), c.contents.has_value()) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().kind(), HistoryBackupError::Kind::Json) << c.name;
      continue;
    }
    std::vector<std::string> contents;
    for (const auto& item : *read) contents.push_back(item.content);
    EXPECT_EQ(contents, *c.contents) << c.name;
  }
  // The table compares content alone, so the nested file items are checked here.
  const auto files = read_items_json("[" + two + "]");
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].file_items.size(), 1u);
  EXPECT_EQ((*files)[0].file_items[0].file_name, "a");
}

TEST(BackupRecords, AManifestWithManyKeysIsReadAndARepeatAmongThemRefused) {
  // The closing brace is left off so that the same text can be ended in two ways below, once as it
  // is and once with a repeated key.
  std::string text = R"({"app": "Marlovent", "formatVersion": 2, "exportedAt": "x", "scope": "all",)"
                     R"( "itemCount": 0, "textCount": 0, "imageCount": 0)";
  for (int i = 0; i < 20'000; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  const auto manifest = read_manifest_json(text + "}");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->app, "Marlovent");
  // k19999 is the last key the loop added, so the repeat is found among 20,007 earlier keys.
  EXPECT_FALSE(read_manifest_json(text + ", \"k19999\": 0}").has_value());
}

}  // namespace
}  // namespace marlovent::backup
