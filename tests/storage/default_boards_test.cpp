/*
 * Checks that opening the store creates the default boards, restores missing ones and leaves the
 * user's boards alone. The tests alternate between opening the store through the repository and
 * changing or reading the file over a raw connection. A virtual clock supplies the timestamps, so
 * boards created at different opens can be told apart exactly. The tests also watch the id
 * sequence, which must not grow on an open that adds nothing.
 */
#include "storage/default_boards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/time.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::rows;

// Written as name|sort_order, the form in which rows() joins two columns.
const std::vector<std::string> kDefaultOrder = {"Work|1000",  "Development|2000", "Replies|3000", "Prompts|4000",
                                                "Links|5000", "Images|6000",      "General|7000"};

class DefaultBoardsTest : public ::testing::Test {
 protected:
  // The repository is local, so it is destroyed on return and each call is a separate open. A
  // failed assertion ends this helper but not the test that called it.
  void open_store() {
    auto opened = open_clipboard_repository(path_, clock_);
    ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();
  }
  // Sorting by id after sort_order keeps the result stable when a restored board shares its place
  // with a renamed one, as Office and Work do at 1000.
  std::vector<std::string> boards() {
    Connection db = test_support::open_raw(path_);
    return rows(db, "SELECT name, sort_order FROM collection_boards ORDER BY sort_order, id");
  }

  test_support::TempDir dir_;
  std::filesystem::path path_ = dir_ / "marlovent.sqlite3";
  core::VirtualClock clock_;
};

TEST_F(DefaultBoardsTest, NewDatabaseHasTheSevenBoardsInOrderStampedWithTheClock) {
  open_store();
  EXPECT_EQ(boards(), kDefaultOrder);
  Connection db = test_support::open_raw(path_);
  const std::string now = core::format_rfc3339_ms(clock_.unix_ms());
  // DISTINCT reduces the seven boards to one row only if they share both times. A board with a
  // different stamp would add a second row and fail the comparison.
  EXPECT_EQ(rows(db, "SELECT DISTINCT created_at || '|' || updated_at FROM collection_boards"),
            std::vector<std::string>{now + "|" + now});
}

struct UserChange {
  std::string_view label;
  std::string_view sql;
  std::vector<std::string> expected;  // name|sort_order by sort order, then id
};

TEST_F(DefaultBoardsTest, NextOpenRestoresMissingDefaultsAndKeepsTheUsersBoards) {
  // A default board is recognized by its name. Renaming Work to Office therefore brings back a new
  // Work, while a user's own Links at 42 counts as present and is not moved to 5000.
  const UserChange changes[] = {
      {"deleted default board comes back",
       "DELETE FROM collection_boards WHERE name = 'Links'",
       kDefaultOrder},
      {"renamed default board comes back beside the renamed one",
       "UPDATE collection_boards SET name = 'Office' WHERE name = 'Work'",
       {"Office|1000", "Work|1000", "Development|2000", "Replies|3000", "Prompts|4000", "Links|5000",
        "Images|6000", "General|7000"}},
      {"a user's board with a default name keeps its own sort order",
       "DELETE FROM collection_boards WHERE name = 'Links';"
       "INSERT INTO collection_boards (name, sort_order, created_at, updated_at) VALUES ('Links', 42, 'x', 'x')",
       {"Links|42", "Work|1000", "Development|2000", "Replies|3000", "Prompts|4000", "Images|6000",
        "General|7000"}},
      {"a user's own board stays",
       "INSERT INTO collection_boards (name, sort_order, created_at, updated_at) VALUES ('Recipes', 1500, 'x', 'x')",
       {"Work|1000", "Recipes|1500", "Development|2000", "Replies|3000", "Prompts|4000", "Links|5000",
        "Images|6000", "General|7000"}},
  };
  open_store();
  for (const UserChange& change : changes) {
    SCOPED_TRACE(change.label);
    {
      Connection db = test_support::open_raw(path_);
      // Puts the seven defaults back before each change, so that Office from one case does not
      // show up in the next.
      test_support::exec_or_fail(db, "DELETE FROM collection_boards;");
      ASSERT_TRUE(ensure_default_boards(db, clock_));
      test_support::exec_or_fail(db, change.sql);
    }
    clock_.advance_ms(60'000);
    open_store();
    EXPECT_EQ(boards(), change.expected);
  }
}

TEST_F(DefaultBoardsTest, OnlyRecreatedBoardsGetTheNewTime) {
  open_store();
  const std::string first = core::format_rfc3339_ms(clock_.unix_ms());
  {
    Connection db = test_support::open_raw(path_);
    test_support::exec_or_fail(db, "DELETE FROM collection_boards WHERE name = 'Images'");
  }
  // Without this step the restored board would carry the same time as the others, and the query
  // below could not pick it out.
  clock_.advance_ms(3'600'000);
  const std::string second = core::format_rfc3339_ms(clock_.unix_ms());
  open_store();
  Connection db = test_support::open_raw(path_);
  // Selecting the rows whose time differs from the first open returns Images alone, which shows
  // that the other six kept their stamps.
  EXPECT_EQ(rows(db, "SELECT name, created_at FROM collection_boards WHERE created_at <> '" + first + "'"),
            std::vector<std::string>{"Images|" + second});
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM collection_boards"), std::vector<std::string>{"7"});
}

TEST_F(DefaultBoardsTest, OpensThatInsertNothingTakeNoIdsFromTheSequence) {
  for (int open = 0; open < 5; ++open) open_store();
  Connection db = test_support::open_raw(path_);
  // sqlite_sequence holds the highest id given out so far. After five opens it is still 7, one for
  // each default board.
  EXPECT_EQ(rows(db, "SELECT seq FROM sqlite_sequence WHERE name = 'collection_boards'"),
            std::vector<std::string>{"7"});
  // A board restored at an open takes the next id, and only one.
  test_support::exec_or_fail(db, "DELETE FROM collection_boards WHERE name = 'Links'");
  open_store();
  open_store();
  // The restored board gets 8, since an id from the sequence is not used again. The second open
  // finds it present, so the sequence stays at 8.
  EXPECT_EQ(rows(db, "SELECT id FROM collection_boards WHERE name = 'Links'"), std::vector<std::string>{"8"});
  EXPECT_EQ(rows(db, "SELECT seq FROM sqlite_sequence WHERE name = 'collection_boards'"),
            std::vector<std::string>{"8"});
}

}  // namespace
}  // namespace marlovent::storage
