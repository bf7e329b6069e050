#include "storage/select_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace marlovent::storage {
namespace {

// The same reader over two orders of one column list: each read follows its
// column, so a reordered list still fills the right fields.
constexpr std::string_view kNoteSelect =
    "SELECT n.id, n.title, COALESCE(n.body, '') AS body, (SELECT COUNT(*) FROM tags t WHERE t.note_id = n.id) AS "
    "tag_count FROM notes n ORDER BY n.id";
constexpr std::string_view kReorderedNoteSelect =
    "SELECT (SELECT COUNT(*) FROM tags t WHERE t.note_id = n.id) AS tag_count, COALESCE(n.body, '') AS body, "
    "n.title, n.id FROM notes n ORDER BY n.id";

struct Note {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::int64_t tag_count = 0;
};

template <const std::string_view& Sql>
Note read_note(const Statement& row) {
  constexpr SelectColumns kColumns(Sql);
  return {row.get_int64(kColumns["id"]).value(), row.get_text(kColumns["title"]).value(),
          row.get_text(kColumns["body"]).value(), row.get_int64(kColumns["tag_count"]).value()};
}

template <const std::string_view& Sql>
Note first_note() {
  auto db = Connection::open_memory();
  EXPECT_TRUE(db.has_value());
  EXPECT_TRUE(db->exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
                       "CREATE TABLE tags(note_id INTEGER, word TEXT);"
                       "INSERT INTO notes VALUES (7, 'groceries', NULL);"
                       "INSERT INTO tags VALUES (7, 'home'), (7, 'weekly');")
                  .has_value());
  auto statement = db->prepare(Sql);
  EXPECT_TRUE(statement.has_value());
  EXPECT_TRUE(statement->step().value());
  return read_note<Sql>(*statement);
}

TEST(SelectColumns, AReorderedColumnListStillReadsEachValueIntoItsField) {
  for (const Note& note : {first_note<kNoteSelect>(), first_note<kReorderedNoteSelect>()}) {
    EXPECT_EQ(note.id, 7);
    EXPECT_EQ(note.title, "groceries");
    EXPECT_EQ(note.body, "");
    EXPECT_EQ(note.tag_count, 2);
  }
}

// Commas inside brackets and quotes, and the FROM of a subquery, do not end
// a column; a column is found by its whole text, its alias or its bare name.
constexpr SelectColumns kTricky(
    "SELECT a.id, printf('%d, %d', a.x, a.y) AS pair, (SELECT b.v FROM b WHERE b.id = a.id) AS v, "
    "a.x FROM a WHERE a.id IN (1, 2)");
static_assert(kTricky["a.id"] == 0);
static_assert(kTricky["id"] == 0);
static_assert(kTricky["pair"] == 1);
static_assert(kTricky["v"] == 2);
static_assert(kTricky["x"] == 3);

constexpr SelectColumns kListOnly("id, item_kind, NULL AS local_ai_label, content_hash");
static_assert(kListOnly["content_hash"] == 3);
static_assert(kListOnly["local_ai_label"] == 2);

}  // namespace
}  // namespace marlovent::storage
