#include "storage/fts_text_holds.h"

#include <gtest/gtest.h>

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
};

const std::vector<std::string> kWords = {
    "invoice", "INVOICE", "Invoice 2024", "payment", "abc", "ab", "a", "knife", "KNIFE", "\u212Anife", "école",
    "ÉCOLE", "straße", "strasse", "ss", "οδος", "ΟΔΟΣ", "οδός", "ログイン", "エラー", "会議のメモ", "メモ",
    "\U0001F600\U0001F600\U0001F600", "50% off", "off_the", "\\ back", "\"hello\"", "spaced   out", "   ",
    "inside", "broken", "\xC3\x28 b", "\xFF\xFE u", "e a", "nvo",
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
