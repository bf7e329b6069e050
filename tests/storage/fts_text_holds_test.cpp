#include "storage/fts_text_holds.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace marlovent::storage {
namespace {

// Texts and words where folding, character boundaries and short texts could
// part a test of one text from what the trigram index selects.
const std::vector<std::string> kTexts = {
    "Invoice 2024-05.pdf sent",
    "INVOICE PAYMENT due",
    "payment then invoice",
    "ab",
    "abc",
    "\u212Anife and fork",                  // KELVIN SIGN folds to k
    "\u00C9COLE normale",                   // É folds to é
    "Stra\u00DFe und STRASSE",              // ß has no simple fold to ss
    "\u039F\u0394\u039F\u03A3 \u03BF\u03B4\u03CC\u03C2",  // Greek capitals and final sigma
    "ログインできない エラー invoice",
    "会議のメモ deploy 72",
    "emoji \U0001F600\U0001F600\U0001F600 here",
    "50% off_the price \\ back",
    "say \"hello\" twice",
    "",
    "   spaced   out   ",
    std::string("nul\0inside text", 15),
    "\xC3\x28 broken \xFF\xFE utf8",
    "\u017Funny \u212Aiosk",                      // long s and Kelvin sign: folded into ASCII
    "\xC0\x85\xBFunny \xF0\x82\x84\xAAiosk",  // the same in overlong forms, which the index reads alike
    "\xE2\x84sunny \x80\xBFkiosk",            // a lead byte cut short, stray continuation bytes
    "Sunny\xCC\x81 ki\xC3\xB6sk",              // a combining accent, and ö
};

const std::vector<std::string> kWords = {
    "invoice", "INVOICE", "Invoice 2024", "payment", "abc", "ab", "a", "knife", "KNIFE", "\u212Anife", "école",
    "ÉCOLE", "straße", "strasse", "ss", "οδος", "ΟΔΟΣ", "οδός", "ログイン", "エラー", "会議のメモ", "メモ",
    "\U0001F600\U0001F600\U0001F600", "50% off", "off_the", "\\ back", "\"hello\"", "spaced   out", "   ",
    "inside", "broken", "\xC3\x28 b", "\xFF\xFE u", "e a", "nvo", "sunny", "SUNNY", "kiosk", "y ki", "\u017Funny",
    "\u212Aiosk",
};

std::string quoted(const std::string& word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

TEST(FtsTextHolds, EveryTextAndWordAnswerAsTheTrigramIndexDoes) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE t USING fts5(content, tokenize = 'trigram');").has_value());
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    auto insert = db->prepare("INSERT INTO t(rowid, content) VALUES (?, ?)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind(1, static_cast<std::int64_t>(i + 1)).has_value());
    ASSERT_TRUE(insert->bind(2, kTexts[i]).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }
  int found = 0;
  for (const std::string& word : kWords) {
    SCOPED_TRACE(word);
    // What the index selects for the quoted word, against the function on
    // each row's own text.
    auto statement = db->prepare(
        "SELECT t.rowid, t.rowid IN (SELECT rowid FROM t WHERE t MATCH ?), fts_text_holds(t.content, ?) FROM t "
        "ORDER BY t.rowid");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind(1, quoted(word)).has_value());
    ASSERT_TRUE(statement->bind(2, word).has_value());
    for (;;) {
      auto row = statement->step();
      ASSERT_TRUE(row.has_value()) << row.error().describe();
      if (!*row) break;
      const auto text = kTexts[static_cast<std::size_t>(statement->column_int64(0) - 1)];
      EXPECT_EQ(statement->column_int64(2), statement->column_int64(1)) << "text: " << text;
      found += static_cast<int>(statement->column_int64(1));
    }
  }
  EXPECT_GE(found, 20) << "the table must hold matches, not only misses";
}

// Every code point outside ASCII that the index folds into an ASCII letter
// is found by that letter, beside ASCII on both sides: the function may
// answer ASCII words from the text's bytes only where no such code point is.
TEST(FtsTextHolds, EveryCodePointTheIndexFoldsIntoAsciiIsFoundByItsFold) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE t USING fts5(content, tokenize = 'trigram');"
                       "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance');")
                  .has_value());
  // One document per block of code points, "#a#b#c#...": the token at every
  // even position is the fold of one code point between two "#".
  constexpr std::uint32_t kBlock = 4096;
  std::vector<std::uint32_t> codes;
  for (std::uint32_t code = 0x80; code <= 0x10FFFF; ++code) {
    if (code < 0xD800 || code > 0xDFFF) codes.push_back(code);
  }
  const auto utf8 = [](std::uint32_t code) {
    std::string out;
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
    return out;
  };
  ASSERT_TRUE(db->exec("BEGIN").has_value());
  for (std::size_t first = 0; first < codes.size(); first += kBlock) {
    std::string text = "#";
    for (std::size_t i = first; i < std::min(codes.size(), first + kBlock); ++i) {
      text += utf8(codes[i]);
      text += '#';
    }
    auto insert = db->prepare("INSERT INTO t(rowid, content) VALUES (?, ?)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind(1, static_cast<std::int64_t>(first / kBlock + 1)).has_value());
    ASSERT_TRUE(insert->bind(2, text).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }
  ASSERT_TRUE(db->exec("COMMIT").has_value());
  auto folds = db->prepare(
      "SELECT doc, offset, substr(term, 2, 1) FROM v WHERE offset % 2 = 0 AND length(CAST(term AS BLOB)) = 3 AND "
      "unicode(substr(term, 2, 1)) < 128");
  ASSERT_TRUE(folds.has_value());
  int into_ascii = 0;
  for (;;) {
    auto row = folds->step();
    ASSERT_TRUE(row.has_value());
    if (!*row) break;
    const auto index = static_cast<std::size_t>((folds->column_int64(0) - 1) * kBlock + folds->column_int64(1) / 2);
    ASSERT_LT(index, codes.size());
    const std::string letter = folds->column_text(2);
    SCOPED_TRACE(fmt::format("U+{:04X} folds to {}", codes[index], letter));
    ++into_ascii;
    auto test = db->prepare("SELECT fts_text_holds(?, ?)");
    ASSERT_TRUE(test.has_value());
    ASSERT_TRUE(test->bind(1, "xy" + utf8(codes[index]) + "zw").has_value());
    ASSERT_TRUE(test->bind(2, "y" + letter + "z").has_value());
    ASSERT_TRUE(*test->step());
    EXPECT_EQ(test->column_int64(0), 1);
  }
  EXPECT_GE(into_ascii, 1) << "the Kelvin sign folds to k";
}

TEST(FtsTextHolds, ANullTextOrWordHoldsNothing) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  for (const char* sql : {"SELECT fts_text_holds(NULL, 'abc')", "SELECT fts_text_holds('abc', NULL)",
                          "SELECT fts_text_holds(NULL, NULL)"}) {
    auto value = db->query_int64(sql);
    ASSERT_TRUE(value.has_value()) << sql;
    EXPECT_EQ(*value, 0) << sql;
  }
  auto held = db->query_int64("SELECT fts_text_holds('xxABCxx', 'abc')");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(*held, 1);
}

}  // namespace
}  // namespace marlovent::storage
