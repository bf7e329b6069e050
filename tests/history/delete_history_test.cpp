/*
 * Exercises deletion of history: by id, by kind, by age and all at once, together with the
 * clean-up of image files and derived rows. Each test fills a store, calls the deletion and
 * compares the reported counts with the tables and the folders. Inner functions return typed
 * errors, while the command functions above them turn a failure into one fixed message each. The
 * rows are the main result: a file that cannot be removed is reported in the answer, but the
 * deletion of its row still stands. Poisoning the store shows which calls need its lock.
 */
#include "history/delete_history.h"

#include <gtest/gtest.h>

#include "history/maintenance_store.h"
#include "storage/sqlite.h"

namespace marlovent::history {
namespace {

using test_support::MaintenanceStore;

// Rows of the three derived tables that no item owns, written with foreign
// keys off as an older version could have left them.
void add_orphans(MaintenanceStore& store, std::int64_t item_id) {
  // With enforcement on, SQLite would refuse rows that point to a missing item. The setting
  // belongs to the connection, so it is switched back on below before the deletion under test
  // runs.
  store.exec("PRAGMA foreign_keys = OFF;");
  // Adds one row to each of the three derived tables, so a single call makes derived_rows return
  // 3.
  store.exec(
      "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, source_text_hash, "
      "search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) VALUES (" +
      std::to_string(item_id) +
      ", 'h', 'v', 's', 't', x'00', 1, 1.0, 'ready', 'a', 'a');"
      "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, updated_at) VALUES (" +
      std::to_string(item_id) +
      ", 'h', 'v', 'completed', 'a');"
      "INSERT INTO local_ai_user_overrides (item_id, updated_at) VALUES (" +
      std::to_string(item_id) + ", 'a');");
  store.exec("PRAGMA foreign_keys = ON;");
}

// Adds up the three tables in one number, so zero means that all of them are empty.
std::int64_t derived_rows(MaintenanceStore& store) {
  return store.count(
      "SELECT (SELECT COUNT(*) FROM semantic_search_embeddings) + "
      "(SELECT COUNT(*) FROM local_ai_analysis_cache) + (SELECT COUNT(*) FROM local_ai_user_overrides)");
}

// Repeated ids count once, and zero or negative ids are ignored: {7, 7, 3, 0, -1} deletes rows 7
// and 3 and leaves one of three. Unknown ids are no error and simply add nothing to the count.
TEST(DeleteHistoryItems, KeepsPositiveIdsOnceAndDeletesEachExistingRow) {
  struct Case {
    std::vector<std::int64_t> ids;
    std::uint64_t deleted;
    std::int64_t remaining;
  } cases[] = {
      {{7, 7, 3, 0, -1}, 2, 1},
      {{999}, 0, 3},
      {{3, 999}, 1, 2},
  };
  for (const auto& c : cases) {
    MaintenanceStore store;
    store.exec(
        "INSERT INTO clipboard_items (id, content, content_hash, created_at, last_copied_at) VALUES "
        "(3, 'a', 'h3', 't', 't'), (5, 'b', 'h5', 't', 't'), (7, 'c', 'h7', 't', 't');");
    auto result = delete_history_items_by_ids(store.repository(), c.ids);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->deleted_items, c.deleted);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), c.remaining);
  }
}

TEST(DeleteHistoryItems, NothingToKeepAnswersZerosWithoutTouchingTheStore) {
  for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{0, -3}}) {
    MaintenanceStore store;
    store.poison();  // a lock would fail: the answer shows it was never taken
    auto result = delete_history_items_by_ids(store.repository(), ids);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, HistoryDeleteResult{});
  }
}

// The purge of orphans depends on rows having been deleted. Id 999 matches nothing, so the three
// orphans stay. Deleting the kept item then clears them, although they belong to item 4242 and not
// to the deleted one.
TEST(DeleteHistoryItems, PurgesOrphansOnlyWhenRowsWent) {
  MaintenanceStore store;
  const auto kept = store.insert_text("kept", 0);
  add_orphans(store, 4242);
  ASSERT_TRUE(delete_history_items_by_ids(store.repository(), {999}).has_value());
  EXPECT_EQ(derived_rows(store), 3) << "no row deleted: no purge";
  ASSERT_TRUE(delete_history_items_by_ids(store.repository(), {kept}).has_value());
  EXPECT_EQ(derived_rows(store), 0);
}

TEST(DeleteHistoryItems, RemovesImageAndThumbnailAfterTheCommit) {
  MaintenanceStore store;
  const auto image = store.insert_image(1, 0, /*with_thumbnail=*/true);
  const auto thumb = store.images_dir() / "thumbs" / image.name;
  // The size has to be read before the deletion, since the file is gone afterwards.
  const auto thumb_bytes = std::filesystem::file_size(thumb);
  auto result = delete_history_items_by_ids(store.repository(), {image.id});
  ASSERT_TRUE(result.has_value());
  // One item, two files because the thumbnail counts as its own file, the bytes of both added
  // together, and no failures.
  EXPECT_EQ(*result, (HistoryDeleteResult{1, 2, image.bytes + thumb_bytes, 0}));
  EXPECT_FALSE(std::filesystem::exists(image.path));
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

// Pinned items are not spared here. Files are chosen by the form of their name, so "stray.png" and
// the too-short "image_123.png" stay. The board's copy has the same name as the deleted image but
// lives in another folder, which this deletion leaves alone.
TEST(DeleteAllHistory, RemovesManagedImagesAndNothingElse) {
  MaintenanceStore store;
  store.insert_text("pinned text", 0, /*pinned=*/true);
  const auto image = store.insert_image(1, 1000);
  // A managed file no row names any more goes too; other names stay.
  const std::string unreferenced = images::managed_image_file_name(std::string(64, 'a'));
  test_support::write_file(store.images_dir() / unreferenced, "x");
  test_support::write_file(store.images_dir() / "stray.png", "stray");
  test_support::write_file(store.images_dir() / "image_123.png", "short name");
  test_support::write_file(store.collection_images_dir() / image.name, "board copy");
  add_orphans(store, 1);

  auto result = delete_all_history_items(store.repository());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_items, 2u);
  EXPECT_EQ(result->deleted_image_files, 2u);
  // The extra byte is the "x" written as the unreferenced managed file.
  EXPECT_EQ(result->freed_bytes, image.bytes + 1);
  EXPECT_EQ(result->failed_image_files, 0u);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 0);
  EXPECT_EQ(derived_rows(store), 0);
  EXPECT_FALSE(std::filesystem::exists(image.path));
  EXPECT_TRUE(std::filesystem::exists(store.images_dir() / "stray.png"));
  EXPECT_TRUE(std::filesystem::exists(store.images_dir() / "image_123.png"));
  EXPECT_TRUE(std::filesystem::exists(store.collection_images_dir() / image.name));
}

TEST(DeleteAllHistory, AnImagesFolderThatCannotBeListedDeletesNothing) {
  MaintenanceStore store;
  store.insert_text("stays", 0);
  test_support::write_file(store.images_dir().string() + ".file", "");
  // Puts a regular file where the images folder belongs, so listing it fails. The call must then
  // report an Io error and leave the text row in place, instead of deleting rows without knowing
  // which files go with them.
  std::filesystem::rename(store.images_dir().string() + ".file", store.images_dir());  // a file, not a folder
  auto result = delete_all_history_items(store.repository());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), storage::ClipboardRepositoryError::Kind::Io);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 1);
  EXPECT_EQ(delete_all_history(store.repository()).error(), "履歴を削除できませんでした");
}

// Rich text counts as text, so the first call takes two items and also clears the rich text table.
// A repeated call finds nothing and answers zeros. The image call takes the image row with its
// file, which leaves only the file entry.
TEST(DeleteByKind, TextAndImageDeletionsTakeOnlyTheirKinds) {
  MaintenanceStore store;
  store.insert_text("plain", 0);
  store.insert_rich_text("rich", "<b>rich</b>", std::nullopt, 1);
  const auto image = store.insert_image(2, 2);
  store.insert_file_list({{"/tmp/a.txt"}}, 3);

  auto text = delete_text_history_items(store.repository());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, (HistoryDeleteResult{2, 0, 0, 0}));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_rich_text_items"), 0);

  auto none = delete_text_history_items(store.repository());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, HistoryDeleteResult{});

  auto images = delete_image_history_items(store.repository());
  ASSERT_TRUE(images.has_value());
  EXPECT_EQ(*images, (HistoryDeleteResult{1, 1, image.bytes, 0}));
  EXPECT_EQ(store.texts("SELECT item_kind FROM clipboard_items"), std::vector<std::string>{"file"});
}

TEST(DeleteByKind, AnImageFileAlreadyGoneIsNeitherDeletedNorFailed) {
  MaintenanceStore store;
  // The row names an image that was not written to disk. A file that is already absent needs no
  // clean-up, so both file counts stay zero while the row is counted as deleted.
  store.insert_image(3, 0, false, /*write_png=*/false);
  auto result = delete_image_history_items(store.repository());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (HistoryDeleteResult{1, 0, 0, 0}));
}

TEST(DeleteHistoryItem, ReportsDeletionAndImageCleanUpSeparately) {
  MaintenanceStore store;
  const auto gone = store.insert_image(1, 0, false, /*write_png=*/false);
  const auto stuck = store.insert_image(2, 1);
  // A folder under the image's name cannot be removed as a file.
  std::filesystem::remove(stuck.path);
  // The directory makes the removal fail while the row can still be deleted, which is the one case
  // where both flags are true.
  std::filesystem::create_directory(stuck.path);
  const auto text = store.insert_text("t", 2);

  // The first flag says whether a row was deleted, the second whether its image could not be
  // cleaned up. An image that was already missing leaves the second flag false, just like a text
  // item.
  struct Case {
    std::int64_t id;
    HistoryItemDeletion expected;
  } cases[] = {
      {424242, {false, false}},
      {text, {true, false}},
      {gone.id, {true, false}},
      {stuck.id, {true, true}},
  };
  for (const auto& c : cases) {
    auto result = delete_history_item(store.repository(), c.id);
    ASSERT_TRUE(result.has_value()) << c.id;
    EXPECT_EQ(*result, c.expected) << c.id;
  }
  // Even the item whose image could not be removed has lost its row.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

// The cutoff is the current time minus minutes times 60,000 ms. The largest 32-bit value reaches
// back more than 8,000 years, so the result stops at year zero. In the last case the clock is
// 59,999 ms after that point; going back 60,000 ms would land 1 ms before it, so the floor applies
// again.
TEST(RecentHistory, CutoffIsComputedInMillisecondsAndFlooredAtYearZero) {
  struct Case {
    std::int64_t now_ms;
    std::uint32_t minutes;
    const char* cutoff;
  } cases[] = {
      {test_support::kStoreEpochMs, 0, "2026-01-01T00:00:00.000Z"},
      {test_support::kStoreEpochMs + 123, 1, "2025-12-31T23:59:00.123Z"},
      {test_support::kStoreEpochMs, 4'294'967'295u, "0000-01-01T00:00:00.000Z"},
      {-62'167'219'200'000 + 59'999, 1, "0000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    core::VirtualClock clock(c.now_ms);
    EXPECT_EQ(recent_history_cutoff(clock, c.minutes), c.cutoff) << c.minutes;
  }
}

TEST(RecentHistory, PreviewCountsWhatTheDeletionTakesPinnedIncluded) {
  MaintenanceStore store;
  // Item times are offsets from the store's start, so setting the clock to minute 10 places all of
  // them at or before now.
  store.clock().set_unix_ms(test_support::kStoreEpochMs + 10 * 60'000);
  store.insert_text("old", 0);
  store.insert_text("recent pinned", 6 * 60'000, /*pinned=*/true);
  store.insert_rich_text("recent rich", "<i>x</i>", std::nullopt, 7 * 60'000);
  store.insert_image(4, 8 * 60'000);
  store.insert_file_list({{"/tmp/f"}}, 10 * 60'000);

  auto preview = count_recent_history(store.repository(), 5);
  ASSERT_TRUE(preview.has_value());
  // Five minutes back from minute 10 gives a cutoff at minute 5. The items at 6, 7, 8 and 10
  // qualify, one of each kind, and "old" at 0 does not. The pinned count overlaps the kinds: the
  // pinned text is counted there and under text.
  EXPECT_EQ(*preview, (RecentHistoryDeletePreview{4, 1, 1, 1, 1, 1, MaintenanceStore::at(5 * 60'000)}));

  // The comparison includes the cutoff itself. With zero minutes it equals the current time, and
  // the file entry copied at minute 10 still counts.
  auto zero = count_recent_history(store.repository(), 0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->target_items, 1u) << "minutes 0 takes only what was copied at this instant";

  // Uses the same five minutes as the preview, with the clock unchanged, so the four items
  // announced are the four deleted.
  auto deleted = delete_history_since(store.repository(), 5);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->deleted_items, 4u);
  EXPECT_EQ(deleted->deleted_image_files, 1u);
  EXPECT_EQ(store.texts("SELECT content FROM clipboard_items"), std::vector<std::string>{"old"});

  // The cutoff is floored at year zero, so the largest value reaches the remaining "old" item as
  // well.
  auto everything = delete_history_since(store.repository(), 4'294'967'295u);
  ASSERT_TRUE(everything.has_value());
  EXPECT_EQ(everything->deleted_items, 1u);
}

TEST(DeleteHistory, CommittedRowsAreReportedEvenWhenTheCleanUpCannotReadReferences) {
  // A connection without clipboard_items: the reference read fails.
  auto connection = storage::Connection::open_memory();
  ASSERT_TRUE(connection.has_value());
  test_support::TempDir dir;
  const std::string name = images::managed_image_file_name(std::string(64, 'b'));
  test_support::write_file(dir / name, "png");
  // Calls the clean-up step directly, with 3 as the number of rows already deleted. The name is
  // given twice but counts as one failure, so names are made unique first. The 3 is still
  // reported, because a failed clean-up does not undo the deletion.
  const auto result = finish_history_deletion(*connection, dir.path(), 3, {name, name});
  EXPECT_EQ(result, (HistoryDeleteResult{3, 0, 0, 1}));
  EXPECT_TRUE(std::filesystem::exists(dir / name)) << "no reference check, no removal";
}

TEST(DeleteHistory, APoisonedLockIsALockErrorAndEachCommandsOneMessage) {
  MaintenanceStore store;
  store.insert_text("t", 0);
  store.poison();
  auto& repo = store.repository();
  using Kind = storage::ClipboardRepositoryError::Kind;
  EXPECT_EQ(delete_history_item(repo, 1).error().kind(), Kind::Lock);
  // The id has to be positive for this check, because a list without usable ids is answered before
  // the lock is taken.
  EXPECT_EQ(delete_history_items_by_ids(repo, {1}).error().kind(), Kind::Lock);
  EXPECT_EQ(delete_all_history_items(repo).error().kind(), Kind::Lock);
  EXPECT_EQ(delete_text_history_items(repo).error().kind(), Kind::Lock);
  EXPECT_EQ(delete_image_history_items(repo).error().kind(), Kind::Lock);
  EXPECT_EQ(delete_history_since(repo, 1).error().kind(), Kind::Lock);
  EXPECT_EQ(count_recent_history(repo, 1).error().kind(), Kind::Lock);

  // The same lock failure seen through the commands: each hides the error kind behind its own
  // fixed message, so the text tells which action failed but not why.
  EXPECT_EQ(delete_all_history(repo).error(), "履歴を削除できませんでした");
  EXPECT_EQ(delete_text_history(repo).error(), "テキスト履歴を削除できませんでした");
  EXPECT_EQ(delete_image_history(repo).error(), "画像履歴を削除できませんでした");
  EXPECT_EQ(delete_history_items(repo, {1}).error(), "選択した履歴を削除できませんでした");
  EXPECT_EQ(delete_recent_history(repo, 1).error(), "直近履歴を削除できませんでした");
  EXPECT_EQ(preview_recent_history_delete(repo, 1).error(), "直近履歴の削除対象を確認できませんでした");
}

TEST(DeleteHistory, ResultRecordsKeepTheirKeyOrder) {
  // Giving each field a different number shows up any mix-up between a field and its key, and the
  // exact text pins the key order too.
  EXPECT_EQ(to_json_value(HistoryDeleteResult{1, 2, 3, 4}).dump(),
            R"({"deletedItems":1,"deletedImageFiles":2,"freedBytes":3,"failedImageFiles":4})");
  EXPECT_EQ(
      to_json_value(RecentHistoryDeletePreview{1, 2, 3, 4, 5, 6, "c"}).dump(),
      R"({"targetItems":1,"textItems":2,"richTextItems":3,"imageItems":4,"fileItems":5,"pinnedItems":6,"cutoff":"c"})");
}

}  // namespace
}  // namespace marlovent::history
