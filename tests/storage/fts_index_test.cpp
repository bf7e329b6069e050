/*
 * Runs the full-text index over clipboard items against real SQLite databases and compares the
 * rows it holds with the rows the items call for. The first fixture covers opening: whether a fill
 * is needed, and whether it runs inside the call or on another thread. The batch and held-trigger
 * tests cover what a fill leaves behind when its transaction fails, commits or rolls back. The
 * last fixture writes items and reads the index to see what the triggers did. Background work
 * shares one running flag, so tests that can start it wait for idle before comparing rows and
 * again before they end.
 */
#include "storage/fts_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/fts_rebuild.h"
#include "search/fts_test_support.h"
#include "search/fts_wait.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using storage::Connection;
using test_support::add_items;
using test_support::exec_or_fail;
using test_support::expected_index;
using test_support::index_rows;
using test_support::rows;
using test_support::scalar;

// Gives each test its own folder and makes sure no background rebuild crosses from one test into
// the next.
class FtsInitializationTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a rebuild still busy from an earlier
  // test cannot blur the results.
  void SetUp() override { ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle()); }
  // Runs before dir_ is destroyed, so a background rebuild has finished with its database file
  // while the folder still exists.
  void TearDown() override { EXPECT_TRUE(test_support::wait_for_fts_rebuild_idle()); }

  // Calls fts_initialization and records an error as a test failure without stopping the test. The
  // caller then gets a default report, so its own comparisons can still run. Passing nullopt as
  // the path means there is no file on which a second connection could be opened.
  FtsInitializationReport initialize(Connection& db, std::optional<std::filesystem::path> path) {
    auto report = fts_initialization(db, path);
    EXPECT_TRUE(report.has_value()) << report.error().debug_string();
    return report.value_or(FtsInitializationReport{});
  }

  test_support::TempDir dir_;
};

// One history to fill and the mode expected for it. The items that count are the texts plus the
// images with OCR text: 1000 + 1 makes 1001 and goes to the background, while 1000 texts and 5
// plain images stay at 1000 and are filled inline.
struct FillCase {
  std::string_view label;
  std::int64_t texts;
  std::int64_t images_with_ocr;
  std::int64_t images_without_ocr;
  // When false, the path is withheld, and even 1001 items are filled inline, since a background
  // fill needs a connection of its own.
  bool file_known;
  FtsRebuildMode mode;
};

TEST_F(FtsInitializationTest, NewIndexIsFilledInlineUpToTheThresholdAndInTheBackgroundAbove) {
  const FillCase cases[] = {
      {"exactly the threshold", 1000, 0, 0, true, FtsRebuildMode::Inline},
      {"one above the threshold", 1001, 0, 0, true, FtsRebuildMode::Background},
      {"an image with OCR text counts", 1000, 1, 0, true, FtsRebuildMode::Background},
      {"images without OCR text do not count", 1000, 0, 5, true, FtsRebuildMode::Inline},
      {"no file to open a second connection on", 1001, 0, 0, false, FtsRebuildMode::Inline},
  };
  int n = 0;
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The counter gives each case a fresh file, history-0 to history-4, so no case finds the index
    // of the one before.
    const auto path = dir_ / fmt::format("history-{}.sqlite3", n++);
    Connection db = test_support::history_without_index(path);
    // The items go in before initialization, so it is the fill, not the insert triggers, that has
    // to index them.
    add_items(db, c.texts, "text", "note");
    add_items(db, c.images_with_ocr, "image", "scan", "recognised words");
    add_items(db, c.images_without_ocr, "image", "photo");

    const auto report = initialize(db, c.file_known ? std::optional(path) : std::nullopt);
    EXPECT_TRUE(report.rebuild_needed);
    EXPECT_EQ(report.mode, c.mode);
    EXPECT_EQ(report.background_rebuild, c.mode == FtsRebuildMode::Background);
    if (c.mode == FtsRebuildMode::Inline) {
      // Inline means complete by the time the open goes on.
      EXPECT_FALSE(fts_rebuild_running().load());
    }
    // After a background fill the rows can be compared only once the thread is done; after an
    // inline fill there is nothing left to wait for.
    ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
    EXPECT_EQ(index_rows(db), expected_index(db));
  }
}

TEST_F(FtsInitializationTest, AnIndexInStepWithTheHistoryIsLeftAlone) {
  const auto path = dir_ / "history.sqlite3";
  Connection db = test_support::history_without_index(path);
  add_items(db, 3, "text", "note");
  ASSERT_EQ(initialize(db, path).mode, FtsRebuildMode::Inline);
  // Same row count, different text: only a rebuild would overwrite it.
  exec_or_fail(db, "UPDATE clipboard_search_fts SET content = 'sentinel' WHERE rowid = 2");

  const auto again = initialize(db, path);
  // With a file known, the call only schedules the count check. Waiting for idle gives that check
  // the chance to do harm before the sentinel is read: it finds 3 rows for 3 items and must leave
  // them alone.
  EXPECT_TRUE(again.drift_check_scheduled);
  ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
  EXPECT_FALSE(again.rebuild_needed);
  EXPECT_FALSE(again.background_rebuild);
  EXPECT_EQ(again.mode, FtsRebuildMode::None);
  EXPECT_EQ(rows(db, "SELECT content FROM clipboard_search_fts WHERE rowid = 2"),
            std::vector<std::string>{"sentinel"});
}

// A history of the given size and the SQL that puts its index out of step after a complete fill.
// With 5 items, deleting rows 1 and 4 leaves 3 rows against 5, and the ghost row makes 6 against
// 5.
struct DriftCase {
  std::string_view label;
  std::int64_t items;
  std::string_view damage;
};

TEST_F(FtsInitializationTest, AnIndexWhoseCountDriftedIsRebuilt) {
  // An earlier fill that failed or was cut short must not leave history
  // unsearchable for good. With a file to open a second connection on, the
  // count test runs on its own thread and the open does not wait for it.
  const DriftCase cases[] = {
      {"rows missing", 5, "DELETE FROM clipboard_search_fts WHERE rowid IN (1, 4)"},
      {"a row of no item", 5, "INSERT INTO clipboard_search_fts(rowid, content) VALUES (999, 'ghost')"},
      {"a large history left empty", 1001, "DELETE FROM clipboard_search_fts"},
  };
  int n = 0;
  for (const DriftCase& c : cases) {
    for (const bool file_known : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, file known: {}", c.label, file_known));
      const auto path = dir_ / fmt::format("drift-{}.sqlite3", n++);
      Connection db = test_support::history_without_index(path);
      add_items(db, c.items, "text", "note");
      // Without a path this fill is inline whatever the size, so even the 1001 items are indexed
      // before the damage is done.
      ASSERT_TRUE(fts_initialization(db, std::nullopt).has_value());
      exec_or_fail(db, c.damage);

      const auto report = initialize(db, file_known ? std::optional(path) : std::nullopt);
      // With a file the report can say only that a check was scheduled, because the need for a
      // rebuild is found later on the other thread. Without one the count is compared during the
      // call, and the report already shows the inline rebuild. Both ways must end with the same
      // index.
      EXPECT_EQ(report.drift_check_scheduled, file_known);
      EXPECT_EQ(report.rebuild_needed, !file_known);
      EXPECT_EQ(report.mode, file_known ? FtsRebuildMode::None : FtsRebuildMode::Inline);
      ASSERT_TRUE(test_support::wait_for_fts_rebuild_idle());
      EXPECT_EQ(index_rows(db), expected_index(db));
    }
  }
}

TEST_F(FtsInitializationTest, AnSqliteFailureIsADatabaseError) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  // No history table: the triggers cannot be created.
  auto report = fts_initialization(*db, std::nullopt);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), storage::ClipboardRepositoryError::Kind::Database);
}

TEST(FtsRebuildBatch, AFailureHalfWayRollsBackToTheOldIndex) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  // The fill cannot read an item table without OCR columns, after the
  // batch has already emptied the index.
  exec_or_fail(*db,
               "CREATE VIRTUAL TABLE clipboard_search_fts USING fts5(content, tokenize = 'trigram');"
               "INSERT INTO clipboard_search_fts(rowid, content) VALUES (1, 'old one'), (2, 'old two');"
               "CREATE TABLE clipboard_items (id INTEGER PRIMARY KEY, content TEXT, item_kind TEXT);");
  auto rebuilt = run_fts_rebuild_batch(*db);
  ASSERT_FALSE(rebuilt.has_value());
  // Autocommit is back on, so the failed batch has closed the transaction it began and the
  // connection is free for the next one.
  EXPECT_TRUE(db->autocommit());
  // Each row reads as rowid, a bar and the content. Both old rows are back although the batch had
  // emptied the table before it failed.
  EXPECT_EQ(index_rows(*db), (std::vector<std::string>{"1|old one", "2|old two"}));
}

TEST(FtsRebuildBatch, LeavesACallersTransactionToTheCaller) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db.has_value());
  exec_or_fail(*db, storage::base_schema_sql());
  ASSERT_TRUE(fts_initialization(*db, std::nullopt).has_value());
  auto outer = storage::Transaction::begin(*db);
  ASSERT_TRUE(outer.has_value());
  exec_or_fail(*db, "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                    "VALUES ('a', 'text:a', 't', 't')");
  EXPECT_FALSE(run_fts_rebuild_batch(*db).has_value());  // BEGIN inside a transaction
  // Autocommit still off means the outer transaction survived the refused batch. A rollback on
  // that error path would have thrown away the caller's uncommitted insert, which the final count
  // of 1 rules out.
  EXPECT_FALSE(db->autocommit());
  ASSERT_TRUE(outer->commit());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM clipboard_items"), 1);
}

// The fill after a held insert trigger raises the index's pending-terms
// size for itself; whether its transaction commits or rolls back, the
// stored setting must be what it was, and later copies indexed as before.
TEST(FtsHeldInsertTrigger, TheFillLeavesThePendingTermsSizeAsStored) {
  struct Case {
    const char* name;
    // No value means that the test writes no setting and the index keeps its default.
    std::optional<std::int64_t> stored;
    bool commit;
  } cases[] = {
      {"the default, committed", std::nullopt, true},
      {"a size of its own, committed", 2 * 1024 * 1024, true},
      {"the default, rolled back", std::nullopt, false},
  };
  // FTS5 keeps its settings as key and value rows in this shadow table. Comparing the whole list
  // also catches a row added where none was stored before, which matters in the default cases.
  const std::string settings = "SELECT k || '=' || v FROM clipboard_search_fts_config WHERE k <> 'version' ORDER BY k";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = Connection::open_memory();
    ASSERT_TRUE(db.has_value());
    exec_or_fail(*db, storage::base_schema_sql());
    ASSERT_TRUE(fts_initialization(*db, std::nullopt).has_value());
    add_items(*db, 2, "text", "before");
    if (c.stored) {
      // FTS5 takes an insert into the column named after the table as a command, with rank as its
      // argument. This one stores a hashsize of 2097152.
      exec_or_fail(*db, fmt::format("INSERT INTO clipboard_search_fts(clipboard_search_fts, rank) "
                                    "VALUES ('hashsize', {})",
                                    *c.stored));
    }
    const auto settings_before = rows(*db, settings);
    auto transaction = storage::Transaction::begin(*db, storage::TransactionMode::Immediate);
    ASSERT_TRUE(transaction.has_value());
    // The order matters: the trigger is held inside the transaction, then the items are inserted,
    // then the value returned here is handed to the call that indexes them.
    auto newest = hold_fts_insert_trigger(*db);
    ASSERT_TRUE(newest.has_value());
    exec_or_fail(*db, "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                      "VALUES ('held one', 'h1', 't', 't'), ('held two', 'h2', 't', 't')");
    auto indexed = index_items_after_held_trigger(*db, *newest);
    ASSERT_TRUE(indexed.has_value()) << indexed.error().describe();
    // Checked while the transaction is still open, so the setting must be put back by the fill
    // itself and not merely by a later rollback.
    EXPECT_EQ(rows(*db, settings), settings_before);
    if (c.commit) {
      ASSERT_TRUE(transaction->commit());
    } else {
      transaction->rollback();
    }
    EXPECT_EQ(rows(*db, settings), settings_before);
    // This item goes through the ordinary insert path, so it is indexed only if the trigger is in
    // force again after either ending.
    add_items(*db, 1, "text", "after");
    EXPECT_EQ(index_rows(*db), expected_index(*db));
    // A commit gives 2 items before, 2 held and 1 after, so 5. A rollback drops the held pair and
    // leaves 3.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM clipboard_search_fts"), c.commit ? 5 : 3);
  }
}

// Starts each test with an empty in-memory history whose index and triggers are in place. With no
// path, initialization works inline, so these tests have no background thread to wait for.
class FtsTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Connection::open_memory();
    ASSERT_TRUE(db.has_value());
    db_.emplace(std::move(*db));
    exec_or_fail(*db_, storage::base_schema_sql());
    ASSERT_TRUE(fts_initialization(*db_, std::nullopt).has_value());
  }

  // Inserts one item and returns its id, which is also its rowid in the index. Leaving out ocr
  // binds NULL, which differs from passing an empty string.
  std::int64_t add(std::string_view content, std::string_view kind, std::optional<std::string_view> ocr = {}) {
    auto insert = db_->prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, ocr_text, created_at, last_copied_at) "
        "VALUES (?1, ?2, ?3, ?4, 't', 't')");
    EXPECT_TRUE(insert.has_value());
    // The hash is made from kind and content, as in "text:first", so different items in a test get
    // different hashes.
    EXPECT_TRUE(insert->bind_all(content, fmt::format("{}:{}", kind, content), kind, ocr));
    EXPECT_TRUE(insert->run());
    // SQLite restores this value when a trigger ends, so it is the item's id and not a rowid from
    // the trigger's own insert.
    return db_->last_insert_rowid();
  }
  void run(const std::string& sql) { exec_or_fail(*db_, sql); }
  // The indexed text of an item, or none when it is not in the index.
  std::optional<std::string> indexed(std::int64_t id) {
    auto found = rows(*db_, fmt::format("SELECT content FROM clipboard_search_fts WHERE rowid = {}", id));
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  // Empty until SetUp has opened the connection.
  std::optional<Connection> db_;
};

TEST_F(FtsTriggerTest, InsertIndexesSearchableItemsOnly) {
  const auto text = add("plain words", "text");
  const auto rich = add("rich words", "rich_text");
  const auto files = add("/home/me/report.pdf", "file");
  const auto scan = add("image:abc", "image", "invoice total");
  const auto photo = add("image:def", "image");
  // An empty OCR text must keep an image out of the index just as NULL does.
  const auto blank_scan = add("image:ghi", "image", "");
  EXPECT_EQ(indexed(text), "plain words");
  EXPECT_EQ(indexed(rich), "rich words");
  EXPECT_EQ(indexed(files), "/home/me/report.pdf");
  EXPECT_EQ(indexed(scan), "invoice total");  // the OCR text, not the stored content
  EXPECT_EQ(indexed(photo), std::nullopt);
  EXPECT_EQ(indexed(blank_scan), std::nullopt);
}

TEST_F(FtsTriggerTest, UpdatesFollowOcrTextAndKind) {
  const auto photo = add("image:abc", "image");
  run(fmt::format("UPDATE clipboard_items SET ocr_text = 'late recognition' WHERE id = {}", photo));
  EXPECT_EQ(indexed(photo), "late recognition");
  run(fmt::format("UPDATE clipboard_items SET ocr_text = NULL WHERE id = {}", photo));
  EXPECT_EQ(indexed(photo), std::nullopt);

  const auto text = add("becomes an image", "text");
  // The item has no OCR text, so once it is an image nothing about it is searchable and its row
  // must go, though the content is unchanged.
  run(fmt::format("UPDATE clipboard_items SET item_kind = 'image' WHERE id = {}", text));
  EXPECT_EQ(indexed(text), std::nullopt);

  const auto edited = add("first draft", "text");
  run(fmt::format("UPDATE clipboard_items SET content = 'second draft' WHERE id = {}", edited));
  EXPECT_EQ(indexed(edited), "second draft");
}

TEST_F(FtsTriggerTest, OnlyUpdatesNamingIndexedColumnsTouchTheIndex) {
  const auto id = add("stable text", "text");
  // Mark the index row so a delete and re-insert shows.
  run(fmt::format("UPDATE clipboard_search_fts SET content = 'marker' WHERE rowid = {}", id));
  // Neither column feeds the index, so the marker must survive.
  run(fmt::format("UPDATE clipboard_items SET pinned_at = 'p', last_copied_at = 'l' WHERE id = {}", id));
  EXPECT_EQ(indexed(id), "marker");
  // The store's upsert sets content and kind again with the same values.
  run(fmt::format("UPDATE clipboard_items SET content = content, item_kind = item_kind WHERE id = {}", id));
  // The marker is gone although no value changed: an update trigger limited to certain columns
  // fires when the statement names them, not when their values differ.
  EXPECT_EQ(indexed(id), "stable text");
}

TEST_F(FtsTriggerTest, DeletesLeaveTheIndex) {
  const auto first = add("first", "text");
  add("second", "text");
  run(fmt::format("DELETE FROM clipboard_items WHERE id = {}", first));
  EXPECT_EQ(indexed(first), std::nullopt);
  EXPECT_EQ(scalar(*db_, "SELECT COUNT(*) FROM clipboard_search_fts"), 1);
  // A delete without a condition must also fire the trigger for each row, or index rows would
  // outlive their items.
  run("DELETE FROM clipboard_items");
  EXPECT_EQ(scalar(*db_, "SELECT COUNT(*) FROM clipboard_search_fts"), 0);
}

TEST_F(FtsTriggerTest, TrigramsMatchAnySubstringWithoutRegardToCase) {
  const auto id = add("Quarterly Report FINAL.docx", "text");
  add("something else", "text");
  // Each term has at least three characters, the least a trigram can match. "rt fin" crosses the
  // space between two words and "L.doc" crosses the dot, which an index of whole words would not
  // find.
  for (std::string_view term : {"report", "RTERLY", "rt fin", "L.doc"}) {
    auto match = db_->prepare("SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ?1");
    ASSERT_TRUE(match.has_value());
    // The double quotes make the term one FTS5 string, so its space or dot is matched as text and
    // not read as query syntax.
    ASSERT_TRUE(match->bind(1, fmt::format("\"{}\"", term)));
    auto row = match->step();
    ASSERT_TRUE(row.has_value() && *row) << term;
    EXPECT_EQ(match->column_int64(0), id) << term;
    // A second step without a row shows that the other item did not match.
    EXPECT_FALSE(*match->step()) << term;
  }
}

}  // namespace
}  // namespace marlovent::storage
