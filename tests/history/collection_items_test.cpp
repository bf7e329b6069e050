/*
 * Exercises saved collection items: listing and searching them, editing their metadata, deleting
 * them, and sending them to the clipboard. A fixture gives each test its own store with the ids of
 * two boards; tests insert rows through it, sometimes adjust columns by SQL, and call the
 * functions under test. Clipboard work is passed in as a callback, so no real clipboard is needed
 * and a failure can be staged. Results are checked in the returned records, in the tables and, for
 * images, on disk.
 */
#include "history/collection_items.h"

#include <gtest/gtest.h>

#include "history/maintenance_store.h"

namespace marlovent::history {
namespace {

using test_support::MaintenanceStore;

std::vector<std::string> titles(const std::vector<CollectionItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

// GoogleTest builds a new fixture for each test, so rows and clock changes do not leak between
// tests. The store must stay declared first: members are initialised in declaration order, and
// both ids are read from it.
class CollectionItems : public ::testing::Test {
 protected:
  MaintenanceStore store;
  std::int64_t work = store.board_id("Work");
  std::int64_t links = store.board_id("Links");
};

// A query is matched against title, content, note and tags, ignoring ASCII case, and combines with
// the board filter. Blank queries filter nothing, and an unknown board gives an empty list instead
// of an error. Runs of spaces are collapsed first, so "first   body" finds "first body". The
// characters % and _ keep their LIKE meaning: "b_ta" matches the "beta" in the link's address, and
// "%" matches every row. Without a filter "link" comes first because it was updated later, at 2000
// against 1000.
TEST_F(CollectionItems, TheQueryFiltersAcrossBoardsWithLikeSemantics) {
  store.insert_board_item(work, "text", "alpha title", "first body", "h1", std::nullopt, 1000);
  store.insert_board_item(links, "text", "link", "https://example.test/beta", "h2", std::nullopt, 2000);
  // Note and tags are set directly, so "gamma" and "delta" can match only through these two
  // columns. The capitals in the stored text check that case is ignored.
  store.exec("UPDATE collection_items SET note = 'Gamma note', tags_json = '[\"Delta\"]' WHERE content_hash = 'h1'");

  struct Case {
    std::optional<std::int64_t> board;
    const char* query;
    std::vector<std::string> titles;
  } cases[] = {
      {std::nullopt, "", {"link", "alpha title"}},
      {std::nullopt, "   ", {"link", "alpha title"}},
      {work, "", {"alpha title"}},
      {987654, "", {}},
      {std::nullopt, "ALPHA", {"alpha title"}},
      {std::nullopt, "gamma", {"alpha title"}},
      {std::nullopt, "delta", {"alpha title"}},
      {std::nullopt, "b_ta", {"link"}},
      {std::nullopt, "first   body", {"alpha title"}},
      {links, "alpha", {}},
      {std::nullopt, "%", {"link", "alpha title"}},
  };
  for (const auto& c : cases) {
    auto items = list_collection_items(store.repository(), c.board, c.query);
    ASSERT_TRUE(items.has_value()) << c.query;
    EXPECT_EQ(titles(*items), c.titles) << c.query;
  }
  auto all = list_board_items(store.repository(), std::nullopt, "");
  ASSERT_TRUE(all.has_value());
  // Each record carries the name of its own board, also when the list spans several boards.
  EXPECT_EQ(all->front().board_name, "Links");
  EXPECT_EQ(all->back().tags, std::vector<std::string>{"Delta"});
}

TEST_F(CollectionItems, UsedItemsComeFirstThenTheMostRecentlyUpdated) {
  store.insert_board_item(work, "text", "old", "a", "h1", std::nullopt, 1000);
  store.insert_board_item(work, "text", "new", "b", "h2", std::nullopt, 2000);
  // This row has the oldest update time of the three, so it can lead the list only because it has
  // been used. The other two then follow by update time, 2000 before 1000.
  const auto used = store.insert_board_item(work, "text", "used", "c", "h3", std::nullopt, 0);
  auto counted = record_board_item_use(store.repository(), used);
  ASSERT_TRUE(counted.has_value() && counted->has_value());
  auto items = list_board_items(store.repository(), work, "");
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(titles(*items), (std::vector<std::string>{"used", "new", "old"}));
}

TEST_F(CollectionItems, TheListStopsAtFiveHundred) {
  // Generates 600 rows in one statement with distinct, rising update times: item 600 gets
  // 00:00:00.600. Newest first and cut at 500, the list runs from item 600 down to item 101.
  // Distinct times matter, since ties would leave the order of the expected ends open.
  store.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO collection_items (board_id, title, item_kind, content, content_hash, created_at, updated_at) "
      "SELECT 1, 'item ' || i, 'text', 'c', 'h' || i, 't', printf('2026-01-01T00:00:%02d.%03dZ', i / 1000, i % 1000) "
      "FROM n");
  auto items = list_board_items(store.repository(), std::nullopt, "item");
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 500u);
  EXPECT_EQ(items->front().title, "item 600");
  EXPECT_EQ(items->back().title, "item 101");
}

// Update passes its input through the title, note and tag rules. A blank title falls back to the
// first non-blank line of the content, trimmed to "first line". "#Tag" and "tag" become one tag,
// in the first spelling. The stored content keeps its leading newline and spaces, because the
// fallback only reads it.
TEST_F(CollectionItems, UpdateAppliesTheRulesAndKeepsContentAndUse) {
  const auto id = store.insert_board_item(work, "text", "t", "\n  first line\nsecond", "h1");
  store.clock().advance_ms(3000);
  auto updated =
      update_collection_item_metadata(store.repository(), id, links, "  ", "  a note  ", {"#Tag", "tag", "Other"});
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->board_id, links);
  EXPECT_EQ(updated->board_name, "Links");
  EXPECT_EQ(updated->title, "first line");
  EXPECT_EQ(updated->note, "a note");
  EXPECT_EQ(updated->tags, (std::vector<std::string>{"Tag", "Other"}));
  EXPECT_EQ(updated->updated_at, MaintenanceStore::at(3000));
  EXPECT_EQ(updated->content, "\n  first line\nsecond");

  // The fallback depends on the kind, not on the old title: a file item without file records
  // becomes "Files" and an image becomes "Image", although both had titles before.
  const auto file = store.insert_board_item(work, "file", "f", "/a", "h2");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), file, work, "", "", {})->title, "Files");
  const auto image = store.insert_board_item(work, "image", "i", "", "h3");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), image, work, "", "", {})->title, "Image");
}

// The same content hash may exist on two boards but not twice on one, so moving the item to Links
// is refused with the generic text. A missing target board and a missing item both give the
// not-found text.
TEST_F(CollectionItems, UpdateRefusesMissingRowsAndDuplicateContentOnTheTargetBoard) {
  const auto id = store.insert_board_item(work, "text", "t", "same", "same-hash");
  store.insert_board_item(links, "text", "u", "same", "same-hash");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), id, links, "x", "", {}).error(),
            "コレクションを処理できませんでした");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), id, 987654, "x", "", {}).error(),
            "コレクション項目が見つかりませんでした");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), 987654, work, "x", "", {}).error(),
            "コレクション項目が見つかりませんでした");
  // The title is still "t", so a refused update leaves no partial change such as the new title
  // "x".
  EXPECT_EQ(store.texts("SELECT title FROM collection_items WHERE id = " + std::to_string(id)),
            std::vector<std::string>{"t"});
}

// The file is shared across boards, so deleting one item must first check whether another row
// still names it. It survives the first deletion and goes with the second. Deleting the same id
// again reports false without an error.
TEST_F(CollectionItems, DeletingKeepsAnImageFileAnotherSavedItemHolds) {
  const std::string name = images::managed_image_file_name(std::string(64, 'e'));
  test_support::write_file(store.collection_images_dir() / name, "png");
  const auto a = store.insert_board_item(work, "image", "a", "", "h1", name);
  const auto b = store.insert_board_item(links, "image", "b", "", "h1", name);
  EXPECT_TRUE(delete_collection_item(store.repository(), a)->deleted);
  EXPECT_TRUE(std::filesystem::exists(store.collection_images_dir() / name));
  EXPECT_TRUE(delete_collection_item(store.repository(), b)->deleted);
  EXPECT_FALSE(std::filesystem::exists(store.collection_images_dir() / name));
  EXPECT_FALSE(delete_collection_item(store.repository(), b)->deleted);
}

TEST_F(CollectionItems, UsesAreCountedOnlyAfterTheClipboardWorkSucceeded) {
  const auto id = store.insert_board_item(work, "text", "t", "body", "h1");
  std::vector<std::string> written;
  // The callback returns an empty optional for success and an error text for failure. It also
  // records what it was given, so the test can see that the stored content was handed over on both
  // calls.
  auto write = [&](const ClipboardPayload& payload) -> std::optional<std::string> {
    written.push_back(std::get<ClipboardPayload::Text>(payload.value).text);
    return std::nullopt;
  };
  store.clock().advance_ms(1000);
  ASSERT_TRUE(output_collection_item(store.repository(), id, write).has_value());
  store.clock().advance_ms(1000);
  auto second = output_collection_item(store.repository(), id, write);
  ASSERT_TRUE(second.has_value());
  // The returned record already includes the use just counted. Its last_used_at is the second
  // call's time, 2000 ms, not the first call's.
  EXPECT_EQ(second->use_count, 2);
  EXPECT_EQ(second->last_used_at, MaintenanceStore::at(2000));
  EXPECT_EQ(written, (std::vector<std::string>{"body", "body"}));

  // A failing callback stops the call before the count: its own message is passed on unchanged and
  // use_count stays at 2.
  auto refused = output_collection_item(store.repository(), id, [](const ClipboardPayload&) {
    return std::optional<std::string>("コピーできませんでした");
  });
  EXPECT_EQ(refused.error(), "コピーできませんでした");
  EXPECT_EQ(store.count("SELECT use_count FROM collection_items WHERE id = " + std::to_string(id)), 2);
  EXPECT_EQ(output_collection_item(store.repository(), 987654, write).error(),
            "コレクション項目が見つかりませんでした");
}

TEST_F(CollectionItems, PayloadsFollowTheKindAndOnlyManagedNamesGiveAPath) {
  const std::string name = images::managed_image_file_name(std::string(64, 'f'));
  const auto text = store.insert_board_item(work, "text", "t", "plain", "h1");
  // An unknown kind is treated as text, both in the payload and in the listed record, so a row
  // with an unexpected kind stays usable.
  const auto odd = store.insert_board_item(work, "mystery", "m", "as text", "h2");
  const auto image = store.insert_board_item(work, "image", "i", "", "h3", name);
  // This name does not have the managed form, so it must not be turned into a path. The payload is
  // still an image, but with an empty path, and the listed record leaves image_file_path empty
  // too.
  const auto unmanaged = store.insert_board_item(work, "image", "u", "", "h4", std::string("../evil.png"));
  const auto rich = store.insert_board_item(work, "rich_text", "r", "plain rich", "h5");
  store.exec("UPDATE collection_items SET rich_text_html_format = '<b>x</b>' WHERE id = " + std::to_string(rich));
  const auto files = store.insert_board_item(work, "file", "f", "/b\n/a", "h6");
  // The rows are inserted in the opposite order to their positions. The expected result, /b then
  // /a, therefore shows that the position column decides the order.
  store.exec(
      "INSERT INTO collection_file_items (collection_item_id, file_path, file_name, is_directory, position) "
      "VALUES (" +
      std::to_string(files) + ", '/a', 'a', 0, 1), (" + std::to_string(files) + ", '/b', 'b', 0, 0)");

  // The first value() unwraps the call's success and the second the optional row. Either one
  // throws if it is empty, so a missing payload fails the test instead of being read.
  auto payload = [&](std::int64_t id) { return read_board_item_payload(store.repository(), id).value().value(); };
  EXPECT_EQ(std::get<ClipboardPayload::Text>(payload(text).value).text, "plain");
  EXPECT_EQ(std::get<ClipboardPayload::Text>(payload(odd).value).text, "as text");
  EXPECT_EQ(std::get<ClipboardPayload::Image>(payload(image).value).path, store.collection_images_dir() / name);
  EXPECT_FALSE(std::get<ClipboardPayload::Image>(payload(unmanaged).value).path.has_value());
  const auto rich_payload = std::get<ClipboardPayload::RichText>(payload(rich).value).payload;
  EXPECT_EQ(rich_payload, (RichTextPayload{"plain rich", "<b>x</b>", std::nullopt}));
  EXPECT_EQ(std::get<ClipboardPayload::Files>(payload(files).value).paths,
            (std::vector<std::filesystem::path>{"/b", "/a"}));
  // An unknown id is a successful read with no payload, which differs from a failed read.
  EXPECT_FALSE(read_board_item_payload(store.repository(), 987654).value().has_value());

  auto items = list_board_items(store.repository(), work, "");
  ASSERT_TRUE(items.has_value());
  for (const auto& item : *items) {
    if (item.id == unmanaged) {
      EXPECT_FALSE(item.image_file_path.has_value());
    } else if (item.id == image) {
      EXPECT_EQ(item.image_file_path, (store.collection_images_dir() / name).string());
    } else if (item.id == rich) {
      // The list reports rich text only as flags for which formats exist. This row has HTML but no
      // RTF, so just the first flag is set.
      EXPECT_TRUE(item.rich_text_has_html && !item.rich_text_has_rtf);
    } else if (item.id == files) {
      EXPECT_EQ(item.file_items.size(), 2u);
    } else if (item.id == odd) {
      EXPECT_EQ(item.item_kind, ClipboardItemKind::text);
    }
  }
}

TEST_F(CollectionItems, UnreadableTagsReadAsNone) {
  store.insert_board_item(work, "text", "t", "c", "h1");
  // Text that cannot be parsed as JSON must not make the whole list fail. The item is still
  // returned with no tags, and its JSON record shows an empty array, not null.
  store.exec("UPDATE collection_items SET tags_json = 'not json'");
  auto items = list_board_items(store.repository(), work, "");
  ASSERT_TRUE(items.has_value());
  EXPECT_TRUE(items->front().tags.empty());
  EXPECT_EQ(to_json_value(items->front())["tags"].dump(), "[]");
}

TEST_F(CollectionItems, APoisonedLockGivesTheGenericCollectionText) {
  // After this, list, delete and update all give the same generic text. For delete and update that
  // differs from the not-found answer, even though the store has no items.
  store.poison();
  EXPECT_EQ(list_collection_items(store.repository(), std::nullopt, "").error(), "コレクションを処理できませんでした");
  EXPECT_EQ(delete_collection_item(store.repository(), 1).error(), "コレクションを処理できませんでした");
  EXPECT_EQ(update_collection_item_metadata(store.repository(), 1, 1, "", "", {}).error(),
            "コレクションを処理できませんでした");
}

TEST_F(CollectionItems, TheRecordKeepsItsFieldOrder) {
  const auto id = store.insert_board_item(work, "text", "t", "c", "h1");
  auto items = list_board_items(store.repository(), work, "");
  ASSERT_TRUE(items.has_value());
  // The exact text pins key order and empty values: unset times and image fields are written as
  // null, while tags and file items are empty arrays.
  EXPECT_EQ(to_json_value(items->front()).dump(),
            R"({"id":)" + std::to_string(id) +
                R"(,"boardId":1,"boardName":"Work","itemKind":"text","title":"t","note":"","tags":[],"content":"c",)"
                R"("createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-01T00:00:00.000Z","lastUsedAt":null,)"
                R"("useCount":0,"imageFilePath":null,"imageWidth":null,"imageHeight":null,"imageByteSize":null,)"
                R"("fileItems":[],"richTextHasHtml":false,"richTextHasRtf":false})");
}

}  // namespace
}  // namespace marlovent::history
