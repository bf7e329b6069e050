/*
 * Exercises creating, renaming, moving, deleting and listing boards against a MaintenanceStore
 * that is built afresh for each test, and for each row of the move table. The tests call the
 * functions with the store's repository, then compare the returned record or error text with rows
 * read by SQL and with files on disk. A clock moved by hand lets timestamps be matched exactly. A
 * new store already holds seven boards, so several expected counts and sort orders build on that
 * number. Poisoning the store makes the calls that reach it fail, which shows whether a check runs
 * earlier.
 */
#include "history/boards.h"

#include <gtest/gtest.h>

#include "history/maintenance_store.h"

namespace marlovent::history {
namespace {

using test_support::MaintenanceStore;

std::vector<std::string> names_in_order(const std::vector<CollectionBoard>& boards) {
  std::vector<std::string> names;
  for (const auto& board : boards) names.push_back(board.name + ":" + std::to_string(board.sort_order));
  return names;
}

TEST(Boards, CreatingAnExistingNameTouchesThatBoardOnly) {
  MaintenanceStore store;
  auto work = list_boards(store.repository());
  ASSERT_TRUE(work.has_value());
  const CollectionBoard before = work->front();
  ASSERT_EQ(before.name, "Work");

  // Moving the clock separates updated_at from created_at, so the match at 5000 ms shows that the
  // existing row was updated. The surrounding blanks are dropped before the lookup, so "  Work\t"
  // finds "Work".
  store.clock().advance_ms(5000);
  auto again = create_collection_board(store.repository(), "  Work\t");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, before.id);
  EXPECT_EQ(again->sort_order, before.sort_order);
  EXPECT_EQ(again->created_at, before.created_at);
  EXPECT_EQ(again->updated_at, MaintenanceStore::at(5000));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_boards"), 7);

  // The lookup is case-sensitive, so "work" becomes an eighth board. Orders go up in steps of
  // 1000, which puts it at 8000 behind the seven boards already there.
  auto lower = create_collection_board(store.repository(), "work");
  ASSERT_TRUE(lower.has_value());
  EXPECT_NE(lower->id, before.id);
  EXPECT_EQ(lower->sort_order, 8000);
}

TEST(Boards, NamesAreCollapsedCutAndNeverBlank) {
  MaintenanceStore store;
  // The limit counts characters, not bytes: 39 x and "ä" make 40 characters in 41 bytes. The "é"
  // is dropped and the two-byte "ä" stays whole.
  const std::string long_name = std::string(39, 'x') + "äé";  // 41 characters
  auto made = create_board(store.repository(), "  two \n  words ");
  ASSERT_TRUE(made.has_value() && made->has_value());
  EXPECT_EQ((*made)->name, "two words");
  auto cut = create_board(store.repository(), long_name);
  ASSERT_TRUE(cut.has_value() && cut->has_value());
  EXPECT_EQ((*cut)->name, std::string(39, 'x') + "ä");
  // The name is cut before it is looked up. This input differs from long_name only in its 41st
  // character, so both shorten to the same 40 and the earlier board's id comes back.
  auto same_prefix = create_board(store.repository(), std::string(39, 'x') + "äz");
  ASSERT_TRUE(same_prefix.has_value() && same_prefix->has_value());
  EXPECT_EQ((*same_prefix)->id, (*cut)->id);

  // The ideographic space U+3000 counts as blank like a plain space or tab. Create and rename
  // share the rule and the message.
  for (const char* blank : {"", "   ", "\u3000\t"}) {
    EXPECT_EQ(create_collection_board(store.repository(), blank).error(), "ボード名を入力してください");
    EXPECT_EQ(rename_collection_board(store.repository(), (*cut)->id, blank).error(), "ボード名を入力してください");
  }
}

TEST(Boards, TheFirstBoardOfAnEmptyTableTakes1000) {
  MaintenanceStore store;
  // With no row left there is no highest order to build on, so the first board must start at one
  // full step.
  store.exec("DELETE FROM collection_boards");
  auto first = create_collection_board(store.repository(), "A");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->sort_order, 1000);
}

TEST(Boards, RenameKeepsOrderAndRefusesTakenNamesAndUnknownIds) {
  MaintenanceStore store;
  const auto work = store.board_id("Work");
  store.clock().advance_ms(1000);
  // Renaming a board to its own name is not a clash with itself: it succeeds and still moves
  // updated_at.
  auto same = rename_collection_board(store.repository(), work, "Work");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->updated_at, MaintenanceStore::at(1000));
  EXPECT_EQ(same->sort_order, 1000);
  // A name held by another board gives the generic text, while an unknown id further down gives
  // the not-found text. The SQL read between them checks that the refused rename left the stored
  // name alone.
  EXPECT_EQ(rename_collection_board(store.repository(), work, "Links").error(), "コレクションを処理できませんでした");
  EXPECT_EQ(store.texts("SELECT name FROM collection_boards WHERE id = " + std::to_string(work)),
            std::vector<std::string>{"Work"});
  EXPECT_EQ(rename_collection_board(store.repository(), 987654, "New").error(),
            "コレクション項目が見つかりませんでした");
}

// A move exchanges the sort_order values of two neighbours instead of renumbering. B up turns
// A:1000, B:2000 into B:1000, A:2000 and leaves C alone. At either end there is no neighbour, so
// the call succeeds and returns the unchanged order.
TEST(Boards, MovingSwapsWithTheNearestNeighbour) {
  struct Case {
    const char* board;
    const char* direction;
    std::vector<std::string> expected;
  } cases[] = {
      {"B", "up", {"B:1000", "A:2000", "C:3000"}},
      {"B", "down", {"A:1000", "C:2000", "B:3000"}},
      {"A", "up", {"A:1000", "B:2000", "C:3000"}},
      {"C", "down", {"A:1000", "B:2000", "C:3000"}},
  };
  for (const auto& c : cases) {
    MaintenanceStore store;
    store.exec("DELETE FROM collection_boards");
    // Creation order sets the starting positions: A gets 1000, B 2000 and C 3000.
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(create_collection_board(store.repository(), name));
    auto moved = move_collection_board(store.repository(), store.board_id(c.board), c.direction);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(names_in_order(*moved), c.expected) << c.board << " " << c.direction;
  }
}

TEST(Boards, ADirectionThatIsNotExactlyUpOrDownNeverReachesTheStore) {
  MaintenanceStore store;
  const auto work = store.board_id("Work");
  store.poison();  // the store would answer the generic text
  for (const char* direction : {"Up", " up", "down ", "left", ""}) {
    EXPECT_EQ(move_collection_board(store.repository(), work, direction).error(), "移動方向が正しくありません")
        << direction;
  }
  // A valid direction on the same poisoned store does fail with the generic text. This is the
  // control that proves the answers above came from the direction check alone.
  EXPECT_EQ(move_collection_board(store.repository(), work, "up").error(), "コレクションを処理できませんでした");
  EXPECT_EQ(list_collection_boards(store.repository()).error(), "コレクションを処理できませんでした");
}

TEST(Boards, MovingAnUnknownBoardIsNotFound) {
  MaintenanceStore store;
  EXPECT_EQ(move_collection_board(store.repository(), 987654, "up").error(), "コレクション項目が見つかりませんでした");
}

TEST(Boards, AnImageSavedOnTwoBoardsKeepsItsFileUntilTheSecondBoardGoes) {
  MaintenanceStore store;
  const auto work = store.board_id("Work");
  const auto images = store.board_id("Images");
  const std::string name = images::managed_image_file_name(std::string(64, 'd'));
  test_support::write_file(store.collection_images_dir() / name, "png");
  test_support::write_file(store.collection_images_dir() / "thumbs" / name, "thumb");
  // Both image rows name the same file, so the file may go only when no row refers to it. The text
  // row shows that a board takes all its items with it: three rows shrink to one.
  store.insert_board_item(work, "image", "Image", "", "collection:image:1", name);
  store.insert_board_item(images, "image", "Image", "", "collection:image:1", name);
  store.insert_board_item(work, "text", "t", "t", "collection:text:1");

  auto first = delete_collection_board(store.repository(), work);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->deleted);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_items"), 1);
  EXPECT_TRUE(std::filesystem::exists(store.collection_images_dir() / name));

  auto second = delete_collection_board(store.repository(), images);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(std::filesystem::exists(store.collection_images_dir() / name));
  EXPECT_FALSE(std::filesystem::exists(store.collection_images_dir() / "thumbs" / name));

  // Deleting a board that is already gone is a success with deleted set to false, not an error.
  auto missing = delete_collection_board(store.repository(), work);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->deleted);
}

TEST(Boards, TheListShowsTheFirstEightyInDisplayOrderWithItemCounts) {
  MaintenanceStore store;
  for (int i = 0; i < 90; ++i) ASSERT_TRUE(create_collection_board(store.repository(), "board " + std::to_string(i)));
  store.insert_board_item(store.board_id("Work"), "text", "t", "t", "h1");
  store.insert_board_item(store.board_id("Work"), "text", "u", "u", "h2");
  auto boards = list_collection_boards(store.repository());
  ASSERT_TRUE(boards.has_value());
  // The 7 initial boards and 90 new ones make 97 rows, but the list stops at 80. That leaves room
  // for 73 new ones, "board 0" to "board 72", so the last entry is "board 72". The limit affects
  // only the list, as the row count below confirms.
  ASSERT_EQ(boards->size(), 80u);
  EXPECT_EQ(boards->front().name, "Work");
  EXPECT_EQ(boards->front().item_count, 2);
  EXPECT_EQ(boards->back().name, "board 72");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM collection_boards"), 97);
  // Comparing the dumped text, not the parsed values, pins the key order as well as the camel-case
  // names and the millisecond timestamps.
  EXPECT_EQ(to_json_value(boards->front()).dump(),
            R"({"id":1,"name":"Work","sortOrder":1000,"createdAt":"2026-01-01T00:00:00.000Z",)"
            R"("updatedAt":"2026-01-01T00:00:00.000Z","itemCount":2})");
}

}  // namespace
}  // namespace marlovent::history
