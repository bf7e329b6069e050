/*
 * Opens the store on a database file in a temporary directory and then reads that file back
 * through a second, raw connection, so the checks see what SQLite has recorded and not what the
 * store reports. The expected schema is written out by hand in two arrays, one of indexes and one
 * of tables, and compared both ways: a missing entry and an extra one fail alike. Later tests try
 * inserts that the keys must refuse, reopen the file to show that nothing moves, and look at the
 * settings of the store's own connection. A schema change therefore has to be made in these arrays
 * too.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::storage {
namespace {

using test_support::rows;
using test_support::schema_snapshot;

// One expected index. The views point at string literals in kIndexes, so they stay valid for the
// whole run.
struct IndexShape {
  std::string_view name;
  std::string_view table;
  // Compared as one string, so key order, direction and the comma with one space must match:
  // "item_id, updated_at DESC" means two keys, the second descending.
  std::string_view keys;       // "column [DESC], ..." as SQLite reports them
  // Searched for as a substring of the stored CREATE INDEX text, so spacing and quotes must be
  // those of the statement that makes the index. Empty also means that SQLite must report the
  // index as not partial.
  std::string_view condition;  // WHERE clause of a partial index, else empty
  // An entry that leaves this out expects a non-unique index; the snippet trigger index is the one
  // that sets it.
  bool unique = false;
};

// Every list order of the history view, the other subsystems' look-ups and
// the snippet trigger rule depend on these exact keys.
const IndexShape kIndexes[] = {
    {"idx_clipboard_items_last_copied_at", "clipboard_items", "last_copied_at DESC", ""},
    {"idx_clipboard_items_pinned_at", "clipboard_items", "pinned_at DESC", ""},
    {"idx_clipboard_items_display_order", "clipboard_items", "pinned_at DESC, last_copied_at DESC, id DESC", ""},
    {"idx_clipboard_items_text_display_order", "clipboard_items", "pinned_at DESC, last_copied_at DESC, id DESC",
     "WHERE item_kind = 'text'"},
    {"idx_clipboard_items_textual_display_order", "clipboard_items", "pinned_at DESC, last_copied_at DESC, id DESC",
     "WHERE item_kind IN ('text', 'rich_text')"},
    {"idx_clipboard_items_kind_order", "clipboard_items", "item_kind, pinned_at DESC, last_copied_at DESC, id DESC",
     ""},
    {"idx_clipboard_items_source_app_order", "clipboard_items",
     "source_app_key, pinned_at DESC, last_copied_at DESC, id DESC", ""},
    {"idx_clipboard_items_pinned_order", "clipboard_items", "pinned_at DESC, last_copied_at DESC, id DESC",
     "WHERE pinned_at IS NOT NULL"},
    {"idx_clipboard_items_last_copied_order", "clipboard_items", "last_copied_at DESC, id DESC", ""},
    {"idx_clipboard_items_source_app_label", "clipboard_items", "source_app_label", ""},
    {"idx_clipboard_usage_stats_candidates", "clipboard_usage_stats", "last_used_at DESC, used_date_count DESC", ""},
    {"idx_dismissed_snippet_suggestions_dismissed_at", "dismissed_snippet_suggestions", "dismissed_at DESC", ""},
    {"idx_clipboard_file_items_clipboard_item_id", "clipboard_file_items", "clipboard_item_id, position", ""},
    {"idx_clipboard_rich_text_items_clipboard_item_id", "clipboard_rich_text_items", "clipboard_item_id", ""},
    {"idx_local_ai_analysis_cache_item", "local_ai_analysis_cache", "item_id, updated_at DESC", ""},
    {"idx_local_ai_analysis_cache_item_hash_status_updated", "local_ai_analysis_cache",
     "item_id, content_hash, status, updated_at DESC", ""},
    {"idx_local_ai_analysis_cache_indexable", "local_ai_analysis_cache", "indexable, status, updated_at DESC", ""},
    {"idx_semantic_search_embeddings_item", "semantic_search_embeddings", "item_id, embedding_model_version", ""},
    {"idx_semantic_search_embeddings_status", "semantic_search_embeddings", "status, updated_at DESC", ""},
    {"idx_local_ai_user_overrides_exclusions", "local_ai_user_overrides",
     "exclude_from_ai, exclude_from_semantic_search, updated_at DESC", ""},
    {"idx_image_search_index_status", "image_search_index", "source_type, status, updated_at DESC", ""},
    {"idx_snippets_display_order", "snippets", "last_used_at DESC, updated_at DESC, id DESC", ""},
    {"idx_snippets_trigger_normalized_unique", "snippets", "trigger_normalized",
     "WHERE trigger_normalized IS NOT NULL AND trigger_normalized != ''", true},
    {"idx_work_snapshot_groups_recent", "work_snapshot_groups", "excluded, is_pinned DESC, last_seen_at DESC, id DESC",
     ""},
    {"idx_work_snapshot_groups_likely_lost", "work_snapshot_groups",
     "is_likely_lost, excluded, is_pinned DESC, last_seen_at DESC, id DESC", ""},
    {"idx_work_snapshot_groups_identity", "work_snapshot_groups", "app_key, app_name, window_title, field_hint", ""},
    {"idx_work_snapshot_groups_ai_status", "work_snapshot_groups", "excluded, ai_status, last_seen_at DESC, id DESC",
     ""},
    {"idx_work_snapshot_versions_group_created", "work_snapshot_versions", "group_id, created_at DESC, id DESC", ""},
    {"idx_collection_boards_sort_order", "collection_boards", "sort_order, id", ""},
    {"idx_collection_items_board_display", "collection_items", "board_id, last_used_at DESC, updated_at DESC, id DESC",
     ""},
    {"idx_collection_file_items_item_id", "collection_file_items", "collection_item_id, position", ""},
};

// One expected table, with its columns as a single string separated by single spaces.
struct TableShape {
  std::string_view name;
  // Position counts: the same names in another order fail the comparison.
  std::string_view columns;  // in table order
};

// Keep the entries sorted by name. Their order is compared directly with an ORDER BY name query,
// and unlike the index names they are not sorted first.
const TableShape kTables[] = {
    {"app_settings", "key value updated_at"},
    {"clipboard_file_items",
     "id clipboard_item_id file_path file_name extension is_directory size_bytes exists_at_last_check position"},
    {"clipboard_items",
     "id content content_hash item_kind image_file_name image_mime image_width image_height image_byte_size "
     "source_app_key source_app_label source_app_private ocr_text ocr_status ocr_error ocr_updated_at created_at "
     "last_copied_at pinned_at"},
    {"clipboard_rich_text_items",
     "id clipboard_item_id plain_text html_format rtf_content html_byte_size rtf_byte_size"},
    {"clipboard_search_fts", "content"},
    {"clipboard_usage_stats",
     "item_id paste_count copy_count drag_paste_count last_used_at used_date_count last_used_date "
     "pin_suggestion_dismissed_at"},
    {"collection_boards", "id name sort_order created_at updated_at"},
    {"collection_file_items",
     "id collection_item_id file_path file_name extension is_directory size_bytes exists_at_last_check position"},
    {"collection_items",
     "id board_id title note tags_json item_kind content content_hash image_file_name image_mime image_width "
     "image_height image_byte_size rich_text_html_format rich_text_rtf_content rich_text_html_byte_size "
     "rich_text_rtf_byte_size created_at updated_at last_used_at use_count"},
    {"dismissed_snippet_suggestions", "history_item_id content_hash dismissed_at"},
    {"image_search_index",
     "source_type item_id ocr_text manual_title manual_note manual_tags_json ai_title ai_summary ai_tags_json "
     "source_app_label source_window_title status error indexed_at updated_at model_version"},
    {"local_ai_analysis_cache",
     "item_id content_hash model_version status label summary keywords_json error_message completed_at search_text "
     "reason confidence indexable prompt_version updated_at"},
    {"local_ai_user_overrides",
     "item_id user_label user_keywords_json exclude_from_ai exclude_from_semantic_search updated_at"},
    {"semantic_search_embeddings",
     "item_id content_hash embedding_model_version chunk_index source_text_hash search_text embedding_blob "
     "dimensions norm status error_message created_at updated_at"},
    {"snippets",
     "id title content content_hash trigger trigger_normalized trigger_kind enabled category variables_json "
     "source_history_item_id source_content_hash ai_generated trigger_auto_generated description created_at "
     "updated_at last_used_at use_count"},
    {"work_snapshot_groups",
     "id app_key app_name window_title field_hint first_seen_at last_seen_at latest_content_hash "
     "latest_content_length latest_capture_reason is_likely_lost is_pinned excluded ai_content_hash ai_category "
     "ai_summary ai_keywords_json ai_status ai_updated_at"},
    {"work_snapshot_versions",
     "id group_id content content_hash content_length created_at capture_reason sensitive_score"},
};

// Every test gets a fresh fixture object, so no test sees a database that another one made.
class RepositorySchemaTest : public ::testing::Test {
 protected:
  // Returns the repository by value. Where a test writes ASSERT_TRUE(open().has_value()), that
  // result is destroyed at the end of the statement, before the raw connection opens the file; a
  // test that needs the store to live on has to keep the result.
  RepositoryResult<ClipboardRepository> open() { return open_clipboard_repository(path_, clock_); }

  test_support::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path path_ = dir_ / "marlovent.sqlite3";
  core::VirtualClock clock_;
};

// Turns query rows into the one-string form used by the expected arrays: {"key", "value"} with " "
// gives "key value". An empty list gives an empty string, so a table or index that does not exist
// fails its comparison instead of passing unnoticed.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    // The separator goes in before a part, once something has been written, so none is left at the
    // end.
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Checks the set of tables first and then the columns of each, so an unexpected table is reported
// even though no entry describes it.
TEST_F(RepositorySchemaTest, NewDatabaseGetsEveryTableWithItsColumns) {
  ASSERT_TRUE(open().has_value());
  Connection db = test_support::open_raw(path_);

  std::vector<std::string> expected_tables;
  for (const TableShape& table : kTables) expected_tables.emplace_back(table.name);
  // The filters drop SQLite's own tables, such as sqlite_sequence for AUTOINCREMENT, and the
  // helper tables behind the full-text table. The second pattern needs at least one character
  // after "fts_", so clipboard_search_fts itself stays in the list.
  EXPECT_EQ(rows(db,
                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                 "AND name NOT LIKE 'clipboard_search_fts_%' ORDER BY name"),
            expected_tables);

  for (const TableShape& table : kTables) {
    // cid is the column's position in the table, which makes the joined string follow table order.
    // table_info leaves out the hidden columns of a virtual table, so the full-text table shows
    // just its content column.
    auto names = rows(db, fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table.name));
    EXPECT_EQ(joined(names, " "), table.columns) << table.name;
  }
}

// Compares the index names as a whole, then the keys, uniqueness and condition of each index, and
// last the names of the triggers.
TEST_F(RepositorySchemaTest, NewDatabaseGetsEveryIndexWithItsKeys) {
  ASSERT_TRUE(open().has_value());
  Connection db = test_support::open_raw(path_);

  std::vector<std::string> expected_names;
  for (const IndexShape& index : kIndexes) expected_names.emplace_back(index.name);
  // kIndexes is grouped by table, not by name. Sorting std::string compares bytes, which agrees
  // with SQLite's default collation in the ORDER BY below.
  std::sort(expected_names.begin(), expected_names.end());
  // The sqlite_autoindex_ entries are the ones SQLite makes itself for UNIQUE and PRIMARY KEY
  // constraints. They are left out here; the constraint test exercises such keys by their effect.
  EXPECT_EQ(rows(db,
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%' "
                 "ORDER BY name"),
            expected_names);

  for (const IndexShape& index : kIndexes) {
    // Names the index in every failure of this pass, since the checks below print only keys and
    // flags.
    SCOPED_TRACE(index.name);
    // index_xinfo is used because it reports the direction of a key. It also lists columns that
    // are stored without being keys, such as the rowid, and key = 1 removes those.
    auto keys = rows(db, fmt::format("SELECT name || CASE WHEN desc THEN ' DESC' ELSE '' END "
                                     "FROM pragma_index_xinfo('{}') WHERE key = 1 ORDER BY seqno",
                                     index.name));
    EXPECT_EQ(joined(keys, ", "), index.keys);
    // index_list is asked per table, so an index built on the wrong table gives no row here. The
    // column name is quoted because UNIQUE is an SQL keyword.
    auto flags = rows(db, fmt::format("SELECT \"unique\", partial FROM pragma_index_list('{}') WHERE name = '{}'",
                                      index.table, index.name));
    // Stops before flags[0] is read from an empty result.
    ASSERT_EQ(flags.size(), 1u);
    // A row with several columns comes back joined by "|": a plain index reads "0|0", the
    // pinned-items index "0|1" and the snippet trigger index "1|1".
    EXPECT_EQ(flags[0], fmt::format("{}|{}", index.unique ? 1 : 0, index.condition.empty() ? 0 : 1));
    // The partial flag only says that some WHERE clause exists. The clause itself is found in the
    // CREATE INDEX text that SQLite keeps.
    if (!index.condition.empty()) {
      auto sql = rows(db, fmt::format("SELECT sql FROM sqlite_master WHERE name = '{}'", index.name));
      ASSERT_EQ(sql.size(), 1u);
      EXPECT_NE(sql[0].find(index.condition), std::string::npos) << sql[0];
    }
  }

  // The whole list is compared, so a further trigger on any table fails here until it is added, in
  // name order.
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"trg_clipboard_items_search_ad", "trg_clipboard_items_search_ai",
                                      "trg_clipboard_items_search_au"}));
}

TEST_F(RepositorySchemaTest, UniqueAndKeyConstraintsHoldOnTheNewTables) {
  ASSERT_TRUE(open().has_value());
  Connection db = test_support::open_raw(path_);
  // The first row of a new table gets id 1, which the file and rich text inserts below name as
  // their parent. With the parent present, a refusal cannot come from a missing item. Its hash
  // 'text:a' is also what the first refused insert repeats.
  test_support::exec_or_fail(db,
                             "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                             "VALUES ('a', 'text:a', 't', 't');");
  // Refusals that the stores rely on to keep one row per key.
  const char* refused[] = {
      "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) VALUES ('b', 'text:a', 't', 't')",
      "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, position) "
      "VALUES (1, '/a', 'a', 0, 0), (1, '/b', 'b', 0, 0)",
      "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text) VALUES (1, 'x'), (1, 'y')",
      "INSERT INTO collection_boards (name, sort_order, created_at, updated_at) VALUES ('Work', 1, 't', 't')",
      "INSERT INTO collection_items (board_id, title, item_kind, content, content_hash, created_at, updated_at) "
      "VALUES (1, 'a', 'text', 'a', 'h', 't', 't'), (1, 'b', 'text', 'b', 'h', 't', 't')",
      "INSERT INTO image_search_index (source_type, item_id, updated_at) VALUES ('history', 1, 't'), ('history', 1, 't')",
      "INSERT INTO work_snapshot_groups (first_seen_at, last_seen_at) VALUES ('t', 't');"
      "INSERT INTO work_snapshot_versions (group_id, content, content_hash, content_length, created_at, capture_reason) "
      "VALUES (1, 'a', 'h', 1, 't', 'interval'), (1, 'b', 'h', 1, 't', 'interval')",
  };
  // Most entries carry both colliding rows themselves, such as position 0 twice for item 1. The
  // board insert has a single row, so it has to collide with a board that the open has put in.
  for (const char* sql : refused) {
    // The transaction belongs to one pass and is not committed. The last entry needs this most,
    // because its group insert succeeds before the version insert is refused.
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction.has_value());
    auto ran = db.exec(sql);
    // error() is read next, so the test must stop if the statement went through.
    ASSERT_FALSE(ran.has_value()) << sql;
    // Compares the primary code, the low byte of SQLite's extended code, so that a UNIQUE refusal
    // (2067 = 8 * 256 + 19) and a PRIMARY KEY refusal (1555 = 6 * 256 + 19) both count as
    // SQLITE_CONSTRAINT, 19.
    EXPECT_EQ(ran.error().primary_code(), SQLITE_CONSTRAINT) << sql << ": " << ran.error().message;
  }
}

// Takes a snapshot of the schema and the boards, reopens the store twice and expects both to be
// the same.
TEST_F(RepositorySchemaTest, OpeningAgainChangesNothing) {
  ASSERT_TRUE(open().has_value());
  std::vector<std::string> schema_before;
  std::vector<std::string> boards_before;
  {
    // Scoped, so the raw connection is gone before the store opens the file again.
    Connection db = test_support::open_raw(path_);
    schema_before = schema_snapshot(db);
    boards_before = rows(db, "SELECT id, name, sort_order, created_at, updated_at FROM collection_boards ORDER BY id");
  }
  // The test inserts no boards, so these seven come from the first open. Checking the count keeps
  // the later comparison from passing on two empty lists.
  ASSERT_EQ(boards_before.size(), 7u);

  // One day: 24 * 60 * 60 * 1000 ms. If a reopen stamped the boards anew from the clock, their
  // created_at or updated_at would now differ.
  clock_.advance_ms(86'400'000);
  // The second pass opens a file that has already been reopened once, which catches a change that
  // a reopen leaves for the next one.
  for (int again = 0; again < 2; ++again) {
    auto reopened = open();
    ASSERT_TRUE(reopened.has_value()) << reopened.error().debug_string();
  }

  Connection db = test_support::open_raw(path_);
  EXPECT_EQ(schema_snapshot(db), schema_before);
  EXPECT_EQ(rows(db, "SELECT id, name, sort_order, created_at, updated_at FROM collection_boards ORDER BY id"),
            boards_before);
  // WAL is a property of the file: a fresh connection sees it.
  EXPECT_EQ(rows(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// Plants a statistics row that the real data could not produce and expects to find it again after
// another open.
TEST_F(RepositorySchemaTest, OpeningAnUpToDateDatabaseLeavesThePlannerStatisticsAlone) {
  // PRAGMA optimize at the end of the open re-analyses every table the open
  // itself queried through an index; for the history table that would be a
  // scan of the whole history at every start.
  ASSERT_TRUE(open().has_value());
  {
    Connection db = test_support::open_raw(path_);
    // ANALYZE creates sqlite_stat1, which must exist before it can be edited. The planted value is
    // a row count followed by one average for each of the three keys. Analysing the two real rows
    // again would write a row count of 2 in place of 50000.
    test_support::exec_or_fail(db,
                               "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                               "VALUES ('a', 'text:a', 't', 't'), ('b', 'text:b', 't', 't');"
                               "ANALYZE;"
                               "UPDATE sqlite_stat1 SET stat = '50000 5 5 5' "
                               "WHERE idx = 'idx_clipboard_items_display_order';");
  }
  ASSERT_TRUE(open().has_value());
  Connection db = test_support::open_raw(path_);
  EXPECT_EQ(rows(db, "SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_clipboard_items_display_order'"),
            std::vector<std::string>{"50000 5 5 5"});
}

TEST_F(RepositorySchemaTest, StoreConnectionEnforcesForeignKeysAndWaitsForLocks) {
  auto repository = open();
  ASSERT_TRUE(repository.has_value());
  // Keep the guard alive as long as db is used: the reference below is reached through it.
  auto guard = repository->lock();
  ASSERT_TRUE(guard.has_value());
  Connection& db = **guard;
  EXPECT_EQ(rows(db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // In milliseconds: a statement that meets a lock keeps trying for up to three seconds before it
  // reports busy.
  EXPECT_EQ(rows(db, "PRAGMA busy_timeout"), std::vector<std::string>{"3000"});
  EXPECT_EQ(rows(db, "PRAGMA synchronous"), std::vector<std::string>{"1"});  // NORMAL
  EXPECT_EQ(rows(db, "PRAGMA temp_store"), std::vector<std::string>{"2"});   // MEMORY
  // The database is new and has no item 12345, so the row has no parent.
  auto orphan = db.exec("INSERT INTO clipboard_usage_stats (item_id) VALUES (12345)");
  ASSERT_FALSE(orphan.has_value());
  // Checks the extended code here, 787 = 3 * 256 + 19, so a refusal for another reason, such as a
  // NOT NULL column, would not pass as foreign key enforcement.
  EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
}

}  // namespace
}  // namespace marlovent::storage
