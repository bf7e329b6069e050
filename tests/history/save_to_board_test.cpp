/*
 * Checks how a history item is saved to a board: the content hash that identifies it, the row that
 * is written or updated, and the image copy kept for it. The hash tests call the hash function
 * directly, while the others save through a temporary store and then look at the returned item,
 * the tables and the folders. Within a board the hash decides whether a save updates or inserts.
 * Image copies are shared between boards, so several tests follow one file through repeated saves,
 * deletions and failures.
 */
#include "history/save_to_board.h"

#include <gtest/gtest.h>

#include "history/collection_items.h"
#include "history/maintenance_store.h"
#include "support/fixtures.h"

namespace marlovent::history {
namespace {

using test_support::MaintenanceStore;

HistoryFileItem file_at(std::string path, std::int64_t position) {
  HistoryFileItem file;
  file.file_path = std::move(path);
  file.position = position;
  return file;
}

CollectionHashInput hash_input(ClipboardItemKind kind, std::string_view content) {
  CollectionHashInput input;
  input.kind = kind;
  input.content = content;
  return input;
}

TEST(CollectionContentHash, MatchesIndependentlyComputedGoldenValues) {
  const core::Json golden = test_support::load_json_fixture("collection_hashes.json");
  // An empty fixture would let the loop pass without comparing anything.
  ASSERT_FALSE(golden["cases"].empty());
  for (const auto& row : golden["cases"]) {
    std::vector<HistoryFileItem> files;
    // Rows without files get an empty array. Each entry is a pair of path and position.
    for (const auto& file : row.value("files", core::Json::array())) {
      files.push_back(file_at(file[0].get<std::string>(), file[1].get<std::int64_t>()));
    }
    const std::string content = row["content"].get<std::string>();
    // An absent key gives nullopt, so the input field keeps its default; a key holding an empty
    // string is still assigned.
    auto part = [&row](const char* key) {
      return row.contains(key) ? std::optional<std::string>(row[key].get<std::string>()) : std::nullopt;
    };
    const auto image = part("image");
    const auto html = part("html");
    const auto rtf = part("rtf");
    CollectionHashInput input = hash_input(item_kind_from_db(row["kind"].get<std::string>()), content);
    // The input holds only a pointer to the vector, so files must stay alive until the hash is
    // computed.
    input.file_items = &files;
    if (image) input.image_file_name = *image;
    if (html) input.html = *html;
    if (rtf) input.rtf = *rtf;
    EXPECT_EQ(collection_item_content_hash(input), row["hash"]) << row.dump();
  }
}

// A text item hashes the same with or without HTML and file rows attached, while changing only the
// kind changes the hash.
TEST(CollectionContentHash, PartsOfOtherKindsAreIgnored) {
  const std::vector<HistoryFileItem> files = {file_at("/a", 0)};
  const auto plain = collection_item_content_hash(hash_input(ClipboardItemKind::text, "abc"));
  CollectionHashInput with_parts = hash_input(ClipboardItemKind::text, "abc");
  with_parts.html = "<b>";
  with_parts.file_items = &files;
  EXPECT_EQ(collection_item_content_hash(with_parts), plain);
  EXPECT_NE(collection_item_content_hash(hash_input(ClipboardItemKind::rich_text, "abc")), plain);
}

// Members are initialized in declaration order, and both board ids are looked up through store, so
// store has to stay first.
class SaveToBoard : public ::testing::Test {
 protected:
  MaintenanceStore store;
  std::int64_t work = store.board_id("Work");
  std::int64_t images = store.board_id("Images");
};

TEST_F(SaveToBoard, SavingTheSameContentAgainUpdatesTheOneItem) {
  const auto text = store.insert_text("abc", 0);
  auto first = save_history_item_to_collection(store.repository(), text, work, "first", "", {});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(
      store.texts("SELECT content_hash FROM collection_items"),
      std::vector<std::string>{"collection:text:1a76fa3a8764b606cc3d19631ef1f0b436a6171890f6da467718a7d304f9d2b9"});
  // Outputting the item once raises its use count to 1. The check after the second save shows that
  // an update keeps that count.
  ASSERT_TRUE(output_collection_item(store.repository(), first->id, [](const ClipboardPayload&) {
                return std::optional<std::string>();
              }).has_value());
  // Moving the clock makes the two saves distinguishable: created_at must keep the first time and
  // updated_at must take the second.
  store.clock().advance_ms(4000);
  // The update also normalizes its input: " n " is stored as "n" and the tag "#t" as "t".
  auto second = save_history_item_to_collection(store.repository(), text, work, "second", " n ", {"#t"});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->title, "second");
  EXPECT_EQ(second->note, "n");
  EXPECT_EQ(second->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_EQ(second->updated_at, MaintenanceStore::at(4000));
  EXPECT_EQ(second->use_count, 1);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_items"), 1);

  // The same text on a second board gets its own row although both rows share one hash, so the
  // hash is unique only within a board. The empty title falls back to the content, "abc".
  auto other_board = save_history_item_to_collection(store.repository(), text, images, "", "", {});
  ASSERT_TRUE(other_board.has_value());
  EXPECT_NE(other_board->id, first->id);
  EXPECT_EQ(other_board->title, "abc");
  EXPECT_EQ(store.count("SELECT COUNT(DISTINCT content_hash) FROM collection_items"), 1);
}

TEST_F(SaveToBoard, AnImageIsCopiedOnceAndOutlivesItsHistoryItem) {
  const auto image = store.insert_image(3, 0);
  auto first = save_history_item_to_collection(store.repository(), image.id, work, "", "", {});
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto copy = store.collection_images_dir() / image.name;
  EXPECT_EQ(first->title, "Image");
  EXPECT_EQ(first->image_file_path, copy.string());
  EXPECT_EQ(first->image_width, 4);
  EXPECT_EQ(test_support::read_file(copy), test_support::read_file(image.path));
  EXPECT_EQ(store.texts("SELECT image_mime FROM collection_items"), std::vector<std::string>{"image/png"});

  // Different bytes are put in the copy's place so that a second copying would show. Saving to the
  // other board has to reuse the file that is there.
  test_support::write_file(copy, "the copy there is kept as it is");
  auto second = save_history_item_to_collection(store.repository(), image.id, images, "", "", {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(test_support::read_file(copy), "the copy there is kept as it is");

  // With the history row and its image file gone, only the two board items still refer to the
  // picture.
  store.exec("DELETE FROM clipboard_items");
  std::filesystem::remove(image.path);
  ASSERT_TRUE(delete_collection_item(store.repository(), first->id)->deleted);
  // The second item still uses the copy, so deleting the first leaves it. Deleting the last user
  // removes it.
  EXPECT_TRUE(std::filesystem::exists(copy));
  ASSERT_TRUE(delete_collection_item(store.repository(), second->id)->deleted);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(SaveToBoard, MissingRowsAndImageFilesAreNotFoundAndWriteNothing) {
  const auto gone = store.insert_image(4, 0, false, /*write_png=*/false);
  const auto unmanaged = store.insert_item("image", "", "image:u", 1, false, std::string("../x.png"));
  const auto text = store.insert_text("t", 2);
  // In order: an image row whose file is absent, an image row whose name is not a managed one, an
  // unknown item, and a known item with an unknown board. All four get the same text.
  struct Case {
    std::int64_t item;
    std::int64_t board;
  } cases[] = {{gone.id, work}, {unmanaged, work}, {987654, work}, {text, 987654}};
  for (const auto& c : cases) {
    EXPECT_EQ(save_history_item_to_collection(store.repository(), c.item, c.board, "", "", {}).error(),
              "コレクション項目が見つかりませんでした")
        << c.item;
  }
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_items"), 0);
  EXPECT_FALSE(std::filesystem::exists(store.collection_images_dir() / gone.name));
}

TEST_F(SaveToBoard, AFileListCopiesItsRowsWithExistenceCheckedNow) {
  test_support::TempDir files;
  test_support::write_file(files / "first.txt", "1");
  test_support::write_file(files / "third.txt", "3");
  // The stored flags are deliberately out of step with the disk: first.txt is marked missing,
  // gone.txt present and third.txt unknown. The save has to answer true, false, true from the disk
  // itself.
  const auto list = store.insert_file_list({{(files / "first.txt").string(), false},
                                            {(files / "gone.txt").string(), true},
                                            {(files / "third.txt").string(), std::nullopt}},
                                           0);
  auto saved = save_history_item_to_collection(store.repository(), list, work, "", "", {});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->title, "first.txt");
  ASSERT_EQ(saved->file_items.size(), 3u);
  EXPECT_EQ(saved->file_items[0].exists_at_last_check, true);
  EXPECT_EQ(saved->file_items[1].exists_at_last_check, false);
  EXPECT_EQ(saved->file_items[2].exists_at_last_check, true);
  EXPECT_EQ(saved->file_items[2].position, 2);
  EXPECT_EQ(store.texts("SELECT exists_at_last_check FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{"1", "0", "1"}))
      << "the history rows are refreshed too";

  // Losing a file changes its existence flag but not the list's identity, so the second save
  // updates the same item. The count of 3 shows that file rows are replaced, not added to.
  std::filesystem::remove(files / "third.txt");
  auto again = save_history_item_to_collection(store.repository(), list, work, "", "", {});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, saved->id);
  EXPECT_EQ(again->file_items[2].exists_at_last_check, false);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_file_items"), 3);
}

TEST_F(SaveToBoard, RichTextKeepsItsPartsAndDiffersFromPlainText) {
  const auto rich = store.insert_rich_text("same", "<b>same</b>", std::nullopt, 0);
  const auto text = store.insert_text("same", 1);
  auto saved_rich = save_history_item_to_collection(store.repository(), rich, work, "", "", {});
  auto saved_text = save_history_item_to_collection(store.repository(), text, work, "", "", {});
  ASSERT_TRUE(saved_rich.has_value() && saved_text.has_value());
  // Both items have the plain text "same"; the differing hash keeps them as two items on one
  // board.
  EXPECT_NE(saved_rich->id, saved_text->id);
  EXPECT_TRUE(saved_rich->rich_text_has_html);
  EXPECT_FALSE(saved_rich->rich_text_has_rtf);
  // "<b>same</b>" is 3 + 4 + 4 = 11 bytes. The absent RTF has to be stored as 0, because a NULL
  // would turn the whole joined string into NULL.
  EXPECT_EQ(store.texts("SELECT rich_text_html_byte_size || '/' || rich_text_rtf_byte_size FROM collection_items "
                        "WHERE item_kind = 'rich_text'"),
            std::vector<std::string>{"11/0"});
}

TEST_F(SaveToBoard, AFailedSaveRemovesOnlyTheCopyItMade) {
  const auto image = store.insert_image(5, 0);
  // The trigger makes the insert itself fail, at a point where the image may already have been
  // copied, so the test can see whether the copy is undone.
  store.exec("CREATE TRIGGER refuse_saves BEFORE INSERT ON collection_items BEGIN SELECT RAISE(ABORT, 'no'); END;");
  EXPECT_EQ(save_history_item_to_collection(store.repository(), image.id, work, "", "", {}).error(),
            "コレクションを処理できませんでした");
  EXPECT_FALSE(std::filesystem::exists(store.collection_images_dir() / image.name));

  // A copy that was there before the failed save may belong to another item, so it must survive
  // with its bytes unchanged.
  test_support::write_file(store.collection_images_dir() / image.name, "an earlier copy");
  EXPECT_FALSE(save_history_item_to_collection(store.repository(), image.id, work, "", "", {}).has_value());
  EXPECT_EQ(test_support::read_file(store.collection_images_dir() / image.name), "an earlier copy");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_items"), 0);
}

TEST_F(SaveToBoard, APoisonedLockGivesTheGenericCollectionText) {
  const auto text = store.insert_text("t", 0);
  store.poison();
  EXPECT_EQ(save_history_item_to_collection(store.repository(), text, work, "", "", {}).error(),
            "コレクションを処理できませんでした");
}

}  // namespace
}  // namespace marlovent::history
