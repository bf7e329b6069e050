/*
 * Checks the pure text rules for an item's tags, note and title, without a store. Each rule cleans
 * its input, applies a length limit and, for titles, picks a fallback by kind.
 */
#include "history/collection_rules.h"

#include <gtest/gtest.h>

namespace marlovent::history {
namespace {

// Hashes are stripped from both ends before blanks are trimmed, so "##a b##" becomes "a b" while "
// #keep" keeps its hash behind the leading space. Duplicates are found without regard to case,
// beyond ASCII too, and the first spelling wins. Tags that end up empty are dropped.
TEST(CollectionTags, StripHashesCollapseCutDeduplicateAndStopAtTwelve) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> kept;
  } cases[] = {
      {{"#Work", "work ", "WORK"}, {"Work"}},
      {{"###", "  ", ""}, {}},
      {{" #keep", "##a b##", "a  b"}, {"#keep", "a b"}},
      {{std::string(40, 't')}, {std::string(32, 't')}},
      {{"Äpfel", "äpfel", "ÄPFEL"}, {"Äpfel"}},
      {{"İ", "i̇"}, {"İ"}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_collection_tags(c.given), c.kept) << c.given.size();

  std::vector<std::string> thirteen;
  // Thirteen distinct tags go in and the first twelve stay, so the last one kept is "tag11".
  for (int i = 0; i < 13; ++i) thirteen.push_back("tag" + std::to_string(i));
  const auto kept = normalize_collection_tags(thirteen);
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.back(), "tag11");
}

TEST(CollectionTags, AreStoredAsACompactJsonArray) {
  EXPECT_EQ(collection_tags_json({}).value(), "[]");
  EXPECT_EQ(collection_tags_json({"a", "日本"}).value(), R"(["a","日本"])");
  // The byte 0xFF cannot occur in UTF-8, so the tag cannot be written as JSON and the call returns
  // a Json error.
  EXPECT_EQ(collection_tags_json({"\xff"}).error().kind(), storage::ClipboardRepositoryError::Kind::Json);
}

TEST(CollectionNote, IsTrimmedAndCut) {
  // Only the outer blanks go; the line break and the indent before "body" are kept, unlike in tags
  // and titles, where runs of blanks collapse.
  EXPECT_EQ(normalize_collection_note("\n\n  note\n  body \n\n"), "note\n  body");
  EXPECT_EQ(normalize_collection_note(std::string(1200, 'n')), std::string(1000, 'n'));
  EXPECT_EQ(normalize_collection_note(" \u3000 "), "");
}

HistoryFileItem file_named(std::string name) {
  HistoryFileItem file;
  file.file_name = std::move(name);
  return file;
}

// A given title wins after its blanks are collapsed. Otherwise text kinds use the first non-blank
// line, files use the first file's name, and fixed titles cover the rest. Names and given titles
// are both cut to 120 characters, as the 130-character inputs show.
TEST(CollectionTitle, FallsBackByKindThenToTheFixedTitle) {
  const std::vector<HistoryFileItem> files = {file_named(std::string(130, 'f')), file_named("second")};
  struct Case {
    const char* given;
    ClipboardItemKind kind;
    const char* content;
    const std::vector<HistoryFileItem>* files;
    std::string title;
  } cases[] = {
      {"  My   title ", ClipboardItemKind::text, "body", nullptr, "My title"},
      {"  ", ClipboardItemKind::text, "\n\n  first line \nsecond", nullptr, "first line"},
      {"", ClipboardItemKind::rich_text, "rich\nx", nullptr, "rich"},
      {"", ClipboardItemKind::text, " \n \t\n", nullptr, "Collection item"},
      {"", ClipboardItemKind::image, "", nullptr, "Image"},
      {"", ClipboardItemKind::file, "", nullptr, "Files"},
      {"", ClipboardItemKind::file, "", &files, std::string(120, 'f')},
  };
  for (const auto& c : cases) {
    static const std::vector<HistoryFileItem> none;
    EXPECT_EQ(collection_item_title(c.given, c.kind, c.content, c.files ? *c.files : none), c.title) << c.given;
  }
  EXPECT_EQ(collection_item_title(std::string(130, 'x'), ClipboardItemKind::text, "", {}), std::string(120, 'x'));
}

}  // namespace
}  // namespace marlovent::history
