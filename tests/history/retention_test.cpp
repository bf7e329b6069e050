/*
 * Checks that the history is cut to its limit: which rows go, what goes with them (image files,
 * side tables, search index entries) and what a failure or rollback leaves behind. Tests fill the
 * store with rows at chosen minutes, then prune through enforce(), through a save, or by calling
 * the deletion step with an explicit limit. Age is decided by copy time and then by id, and pinned
 * rows neither count towards the limit nor get deleted.
 */
#include "history/retention.h"

#include <gtest/gtest.h>

#include "history/save_pipelines.h"
#include "history/store_fixture.h"
#include "images/managed_images.h"
#include "storage/fts_index.h"

namespace marlovent::history {
namespace {

class RetentionTest : public test_support::StoreTest {
 protected:
  // Minute 0 is 2025-01-01T00:00:00.000Z, so at(1) is one minute later. The LL suffix makes the
  // product 64-bit before it is added.
  std::string at(int minute) { return core::format_rfc3339_ms(1'735'689'600'000 + minute * 60'000LL); }

  // The guard is held until the prune has finished and is released on return, so a test can lock
  // again afterwards.
  storage::RepositoryResult<void> enforce() {
    auto guard = repo().lock();
    if (!guard) return std::unexpected(guard.error());
    return enforce_retention_limit(**guard, images_dir());
  }

  static std::string image_name(char c) { return "image_" + std::string(64, c) + ".png"; }
};

TEST_F(RetentionTest, KeepsTheNewestUnpinnedItemsAndEveryPinnedOne) {
  set_setting("history_retention_limit", "100");
  for (int i = 0; i < 150; ++i) insert_item("text", "u" + std::to_string(i), at(i));
  // The pinned rows are as old as u0..u19, so they would be among the first to go if pinning were
  // disregarded.
  for (int i = 0; i < 20; ++i) insert_item("text", "p" + std::to_string(i), at(i), at(500));
  // The save does the pruning itself. It makes 151 unpinned rows, 51 over the limit of 100; with
  // the 20 pinned ones, 120 stay.
  ASSERT_EQ(save_plain_text(repo(), "one more").value(), SaveOutcome::Saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 120);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL"), 20);
  // The oldest 51 unpinned ones went: u0..u50.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content IN ('u50', 'u0')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'u51'"), 1);
}

TEST_F(RetentionTest, EqualCopyTimesKeepTheLargerId) {
  set_setting("history_retention_limit", "100");
  for (int i = 0; i < 99; ++i) insert_item("text", "new" + std::to_string(i), at(100 + i));
  // These two are the oldest of 101 rows, so exactly one must go and the copy time can't decide
  // which.
  const auto older_id = insert_item("text", "tie-a", at(50));
  const auto newer_id = insert_item("text", "tie-b", at(50));
  ASSERT_TRUE(enforce().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(newer_id)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE id = " + std::to_string(older_id)), 0);
}

TEST_F(RetentionTest, TheLimitTextIsReadExactly) {
  // With 1010 rows, a result of 1000 shows the default at work. "2000" keeps 1000, so it is not an
  // accepted limit; taken as a number it would have kept all 1010. "5000" is accepted and exceeds
  // the row count. Spaces around "unlimited" are trimmed, but its case matters.
  struct Case {
    std::optional<std::string> stored;
    std::int64_t kept;
  } cases[] = {
      {std::nullopt, 1000}, {"unlimited", 1010}, {" unlimited ", 1010}, {"Unlimited", 1000},
      {"2000", 1000},       {"500", 500},        {"5000", 1010},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().exec("DELETE FROM clipboard_items; DELETE FROM app_settings;").has_value());
    // One recursive statement makes all 1010 rows with equal times, so just the number kept is of
    // interest here.
    ASSERT_TRUE(db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1010) "
                          "INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at) "
                          "SELECT 't' || i, 'h' || i, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' "
                          "FROM n")
                    .has_value());
    if (c.stored) set_setting("history_retention_limit", *c.stored);
    ASSERT_TRUE(enforce().has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), c.kept) << c.stored.value_or("(missing)");
  }
}

TEST_F(RetentionTest, AnUnreadableLimitPrunesNothing) {
  // Five more than the default of 1000: falling back to the default would delete five rows, and
  // the count below would show it.
  for (int i = 0; i < 1005; ++i) insert_item("text", "t" + std::to_string(i), at(i));
  // Any reading failure of the setting: the table it lives in is gone.
  ASSERT_TRUE(db().exec("DROP TABLE app_settings").has_value());
  ASSERT_TRUE(enforce().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 1005);
}

TEST_F(RetentionTest, PrunedImagesLoseTheirFilesUnlessAnotherRowNamesThem) {
  set_setting("history_retention_limit", "100");
  const std::string lone = image_name('a');
  const std::string shared = image_name('b');
  insert_item("image", "", at(0), std::nullopt, lone);
  insert_item("image", "", at(1), std::nullopt, shared);
  insert_item("image", "", at(2), at(3), shared);  // pinned, keeps the file alive
  // A hundred newer texts fill the limit, so both unpinned image rows go. The name `shared` is
  // still held by the pinned row, `lone` by none.
  for (int i = 0; i < 100; ++i) insert_item("text", "t" + std::to_string(i), at(10 + i));
  for (const auto& name : {lone, shared}) {
    write_file(images_dir() / name, "png");
    write_file(images_dir() / "thumbs" / name, "thumb");
  }
  ASSERT_TRUE(enforce().has_value());
  EXPECT_FALSE(std::filesystem::exists(images_dir() / lone));
  EXPECT_FALSE(std::filesystem::exists(images_dir() / "thumbs" / lone));
  EXPECT_TRUE(std::filesystem::exists(images_dir() / shared));
  EXPECT_TRUE(std::filesystem::exists(images_dir() / "thumbs" / shared));
}

TEST_F(RetentionTest, OrphansArePurgedOnlyWhenSomethingWasDeleted) {
  set_setting("history_retention_limit", "100");
  // With foreign keys off, side rows may name item 999, which doesn't exist, and no cascade can do
  // the clearing in place of the prune.
  ASSERT_TRUE(db().exec("PRAGMA foreign_keys = OFF").has_value());
  ASSERT_TRUE(db().exec("INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, "
                        "updated_at) VALUES (999, 'h', 'm', 'completed', 'x');"
                        "INSERT INTO local_ai_user_overrides (item_id, updated_at) VALUES (999, 'x')")
                  .has_value());
  const auto victim = insert_item("text", "victim", at(0));
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_usage_stats (item_id) VALUES (" + std::to_string(victim) + ");" +
                        "INSERT INTO dismissed_snippet_suggestions (history_item_id, content_hash, dismissed_at) "
                        "VALUES (" + std::to_string(victim) + ", 'h', 'x')")
                  .has_value());
  // One item against a limit of 100: nothing is deleted, so the orphans stay too.
  ASSERT_TRUE(enforce().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_ai_analysis_cache"), 1) << "nothing deleted, nothing purged";
  // Now 101 rows compete for 100 places and the victim is the oldest. Its deletion starts the
  // purge, which clears its own side rows and the older orphans for 999 alike.
  for (int i = 0; i < 100; ++i) insert_item("text", "t" + std::to_string(i), at(10 + i));
  ASSERT_TRUE(enforce().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'victim'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_ai_analysis_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_ai_user_overrides"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_usage_stats"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_snippet_suggestions"), 0);
}

TEST_F(RetentionTest, PruneNamesAndDeleteShareTheirSelection) {
  insert_item("image", "", at(0), std::nullopt, image_name('c'));
  insert_item("image", "", at(1), std::nullopt, std::nullopt);
  insert_item("text", "newest", at(2));
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  // Limit 1 leaves just "newest". Two images go, but one has no file name, so the list has one
  // entry for two deleted rows. Names must be collected before the delete, as they are stored in
  // the rows it removes.
  EXPECT_EQ(retention_prune_image_names(**guard, 1).value(), (std::vector<std::string>{image_name('c')}));
  EXPECT_EQ(delete_beyond_retention_limit(**guard, 1).value(), 2u);
  // Repeating the delete finds nothing beyond the limit.
  EXPECT_EQ(delete_beyond_retention_limit(**guard, 1).value(), 0u);
  EXPECT_EQ(read_history_retention_limit(**guard).value(), HistoryRetentionLimit::items(1000));
}

// A prune of more rows than stay rebuilds the search index in place of the
// delete trigger's row-by-row removal: whichever way it went, the index must
// hold exactly the searchable rows that stay, the triggers must be as the
// open made them, and a caller's rollback must undo all of it.
TEST_F(RetentionTest, ThePruneLeavesTheIndexAsARebuildWouldMakeIt) {
  // The caller's transaction around the prune, if any, and how it ends.
  enum class Around { none, committed, rolled_back };
  // Unpinned rows number texts + 1, counting the scanned image. The first case deletes 21 and
  // keeps 101, fewer going than staying; the 1500 cases delete 1401 and keep 101; limit zero
  // deletes 701 and keeps the pinned note alone.
  struct Case {
    const char* name;
    int texts;
    std::uint64_t limit;
    Around around;
  } cases[] = {
      {"a few rows beyond", 120, 100, Around::none},
      {"more rows go than stay", 1500, 100, Around::none},
      {"more go than stay, in the caller's transaction", 1500, 100, Around::committed},
      {"more go than stay, then rolled back", 1500, 100, Around::rolled_back},
      {"limit zero", 700, 0, Around::none},
  };
  const std::string triggers = "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'trigger' AND "
                               "name LIKE 'trg_clipboard_items_search_%' ORDER BY name";
  const std::string indexed = "SELECT rowid || '|' || content FROM clipboard_search_fts ORDER BY rowid";
  // The expected index, computed from the items: images count by their OCR text and are left out
  // without any, other kinds count by content.
  const std::string searchable =
      "SELECT id || '|' || CASE WHEN item_kind = 'image' THEN ocr_text ELSE content END FROM clipboard_items "
      "WHERE item_kind <> 'image' OR COALESCE(ocr_text, '') <> '' ORDER BY id";
  // Taken before the first prune, names and SQL text together, so a trigger recreated with
  // different wording is noticed as well.
  const auto triggers_before = query(triggers);
  ASSERT_EQ(triggers_before.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db().exec("DELETE FROM clipboard_items").has_value());
    // One transaction around the setup spares a commit for each of up to 1500 inserts. It must end
    // before the prune, whose own transaction is what the cases vary.
    ASSERT_TRUE(db().exec("BEGIN").has_value());
    for (int i = 0; i < c.texts; ++i) insert_item("text", "note " + std::to_string(i), at(i));
    insert_item("text", "pinned note", at(0), at(1));
    // The newest row, so it survives a limit of 100 and puts an OCR entry among those the index
    // must keep.
    const auto scanned = insert_item("image", "", at(c.texts), std::nullopt, image_name('d'));
    ASSERT_TRUE(db().exec("UPDATE clipboard_items SET ocr_text = 'scanned words' WHERE id = " +
                          std::to_string(scanned))
                    .has_value());
    ASSERT_TRUE(db().exec("COMMIT").has_value());
    const auto items_before = query("SELECT id FROM clipboard_items ORDER BY id");
    const auto index_before = query(indexed);

    auto guard = repo().lock();
    ASSERT_TRUE(guard.has_value());
    storage::Connection& connection = **guard;
    // SQLite refuses a BEGIN inside an open transaction, so the prune has to work within the
    // caller's when there is one.
    if (c.around != Around::none) {
      ASSERT_TRUE(connection.exec("BEGIN IMMEDIATE").has_value());
    }
    const auto deleted = delete_beyond_retention_limit(connection, c.limit);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, static_cast<std::uint64_t>(c.texts + 1) - c.limit);
    if (c.around != Around::none) {
      ASSERT_TRUE(connection.exec(c.around == Around::rolled_back ? "ROLLBACK" : "COMMIT").has_value());
    }

    EXPECT_EQ(query(triggers), triggers_before);
    // The prune reported its count before the rollback, yet items and index must equal the earlier
    // snapshots. The checks below describe a kept prune and are skipped.
    if (c.around == Around::rolled_back) {
      EXPECT_EQ(query("SELECT id FROM clipboard_items ORDER BY id"), items_before);
      EXPECT_EQ(query(indexed), index_before);
      continue;
    }
    // The extra one is the pinned note, which the limit doesn't count.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), static_cast<std::int64_t>(c.limit) + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'pinned note'"), 1);
    EXPECT_EQ(query(indexed), query(searchable));
    // The inner double quotes make this a phrase search, so rows such as "note 5" don't match.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH '\"pinned note\"'"), 1);
    // The delete trigger is back at work.
    ASSERT_TRUE(connection.exec("DELETE FROM clipboard_items WHERE content = 'pinned note'").has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_search_fts WHERE clipboard_search_fts MATCH '\"pinned note\"'"), 0);
  }
}

TEST_F(RetentionTest, TheIndexSwapIsRefusedOutsideATransaction) {
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  // Both steps must share a transaction with the delete, so that a rollback restores trigger and
  // index together. Called without one they return an error, and the count below confirms that the
  // delete trigger is still in place.
  EXPECT_FALSE(storage::hold_fts_delete_trigger(**guard).has_value());
  EXPECT_FALSE(storage::rebuild_fts_after_held_delete(**guard).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'trg_clipboard_items_search_ad'"), 1);
}

}  // namespace
}  // namespace marlovent::history
