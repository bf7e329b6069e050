/*
 * Checks the hashes that identify text, file lists and rich text, and the path key behind the
 * file-list hash. Golden values from a JSON fixture fix the exact output, and the other tests show
 * which differences in the input matter.
 */
#include "history/content_hash.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/fixtures.h"

namespace marlovent::history {
namespace {

core::Json load_golden() { return test_support::load_json_fixture("content_hashes.json"); }

// Keeps a JSON null apart from an empty string, because an absent format and an empty one hash
// differently.
std::optional<std::string> optional_text(const core::Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// The hash function accepts this local type through its file_path member, so no full history
// record is needed.
struct PathRecord {
  std::string file_path;
};

TEST(ContentHash, MatchesIndependentlyComputedGoldenValues) {
  const core::Json golden = load_golden();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(golden["text"].empty());
  for (const auto& row : golden["text"]) {
    EXPECT_EQ(content_hash_hex(row["text"].get<std::string>()), row["hash"]) << row["text"];
  }
  for (const auto& row : golden["file_list"]) {
    std::vector<PathRecord> items;
    for (const auto& path : row["paths"]) items.push_back({path.get<std::string>()});
    EXPECT_EQ(file_paths_content_hash(items), row["hash"]) << row["paths"].dump();
  }
  for (const auto& row : golden["path_key"]) {
    EXPECT_EQ(normalize_file_path_key(row["path"].get<std::string>()), row["key"]) << row["path"];
  }
  for (const auto& row : golden["rich_text"]) {
    EXPECT_EQ(rich_text_content_hash(row["plain"].get<std::string>(), optional_text(row["html"]),
                                     optional_text(row["rtf"])),
              row["hash"])
        << row.dump();
  }
}

TEST(ContentHash, FileListIgnoresOrderSlashesCaseAndTrailingSeparators) {
  const std::string a = file_list_hash_hex({"C:\\Work\\B.txt", "C:\\Work\\a.TXT"});
  EXPECT_EQ(a, file_list_hash_hex({"c:/work/a.txt/", "c:/work/b.txt"}));
  // Repeated paths are not merged: a, a, b hashes differently from a, b.
  EXPECT_NE(a, file_list_hash_hex({"C:\\Work\\a.txt", "C:\\Work\\a.txt", "C:\\Work\\b.txt"}));
  // Only ASCII letters fold; other letters keep their case.
  EXPECT_NE(file_list_hash_hex({"D:\\Ä.txt"}), file_list_hash_hex({"D:\\ä.txt"}));
}

// Blanks are trimmed before trailing separators. In "  C:/Dir/  " the slash is last only once the
// spaces are gone, which gives "c:\dir". A drive root keeps one backslash, and a lone backslash
// stays as it is.
TEST(ContentHash, PathKeyKeepsDriveRootAndTrimsFirst) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"C:\\", "c:\\"},
      {"C:\\\\", "c:\\"},
      {"C:\\dir\\\\\\", "c:\\dir"},
      {"  C:/Dir/  ", "c:\\dir"},
      {"\\", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_file_path_key(c.path), c.key) << c.path;
}

TEST(ContentHash, RichTextPartsAreTaggedApart) {
  const auto none = rich_text_content_hash("x", std::nullopt, std::nullopt);
  // The same "y" is passed once as HTML and once as RTF, so the hashes can differ only if each
  // part is marked with its format.
  const auto html_only = rich_text_content_hash("x", std::string("y"), std::nullopt);
  const auto rtf_only = rich_text_content_hash("x", std::nullopt, std::string("y"));
  const auto empty_html = rich_text_content_hash("x", std::string(), std::nullopt);
  EXPECT_NE(none, html_only);
  EXPECT_NE(html_only, rtf_only);
  EXPECT_NE(none, empty_html);
  EXPECT_EQ(none.substr(0, 10), "rich_text:");
  // The ten characters of the prefix and 64 hex digits make 74.
  EXPECT_EQ(none.size(), 74u);
}

}  // namespace
}  // namespace marlovent::history
