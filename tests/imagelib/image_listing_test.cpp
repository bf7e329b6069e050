// The library listing and its record: sources, the saved copy standing for
// a history image, filters, match reasons and excerpts, order and paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/time.h"
#include "history/boards.h"
#include "history/save_pipelines.h"
#include "history/save_to_board.h"
#include "history/store_fixture.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_tags.h"
#include "imagelib/ocr_store.h"

namespace marlovent::imagelib {
namespace {

using test_support::letters;

// These tests plant image rows in a store, by raw SQL or through the program's own save paths,
// then run list_image_search_items with different queries and check which rows come back, in what
// order and with what record. The fixture's history_image leaves its file name in last_file_name_,
// and a saved_image given that name becomes the saved copy of the same picture. OCR text is added
// afterwards by row id, so a history row must exist first. The closing tests need no store: they
// check the tag helpers and the source type words on plain values.
constexpr std::int64_t kNow = 1'767'225'600'000;

class ImageListingTest : public test_support::StoreTest {
 protected:
  // Inserts straight into clipboard_items, so a row can have any time and hash without a picture
  // file behind it. ?3 is bound once and fills both created_at and last_copied_at, so the two
  // times are equal. The returned row id is what ocr() and the id checks work with.
  std::int64_t history_image(std::int64_t at_ms, std::string_view hash, std::optional<std::string> label = {},
                             std::optional<std::string> key = {}) {
    auto statement = raw_.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, created_at, last_copied_at, "
        "source_app_label, source_app_key) VALUES ('', ?1, 'image', ?2, ?3, ?3, ?4, ?5)");
    EXPECT_TRUE(statement.has_value());
    // 63 letters and one digit make a 64-character middle part. The digit comes round again after
    // ten rows, so the long tests have history rows that share a file name; they still expect
    // every row to be listed.
    const std::string name = "image_" + std::string(63, 'b') + std::to_string(++serial_ % 10) + ".png";
    last_file_name_ = name;
    EXPECT_TRUE(statement->bind_all(hash, name, core::format_rfc3339_ms(at_ms), label, key).has_value());
    EXPECT_TRUE(statement->run().has_value());
    return raw_.last_insert_rowid();
  }
  // The SQL uses the placeholders out of order: ?4 is the time, used twice, and ?5 the file name.
  // The file name stays null unless given, and such a row stands for no history image. The row
  // goes to the board with the lowest id, so the store must already hold one.
  std::int64_t saved_image(std::int64_t at_ms, std::string_view hash, std::string_view tags = "[]",
                           std::string_view note = "", std::optional<std::string> file_name = {}) {
    auto statement = raw_.prepare(
        "INSERT INTO collection_items (board_id, title, note, tags_json, item_kind, content, content_hash, "
        "image_file_name, created_at, updated_at) VALUES ((SELECT MIN(id) FROM collection_boards), 'Board title', "
        "?1, ?2, 'image', '', ?3, ?5, ?4, ?4)");
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(statement->bind_all(note, tags, hash, core::format_rfc3339_ms(at_ms), file_name).has_value());
    EXPECT_TRUE(statement->run().has_value());
    return raw_.last_insert_rowid();
  }
  // A failed listing is recorded as a test failure and then becomes an empty vector, so a caller
  // should assert the size before it indexes the result.
  std::vector<ImageSearchItem> list(ImageListQuery query = {}) {
    auto listed = list_image_search_items(repo(), query);
    EXPECT_TRUE(listed.has_value());
    return listed.value_or(std::vector<ImageSearchItem>{});
  }
  // The file name the last history_image got.
  std::string last_file_name_;
  // ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper alone, and
  // the calling test runs on.
  void ocr(std::int64_t id, std::string_view text) {
    ASSERT_TRUE(store_history_image_ocr_text(repo(), id, text).has_value());
  }
};

TEST_F(ImageListingTest, TheEmptyRequestListsTheNewest120OfBothSources) {
  // History rows fall on whole seconds and saved rows half a second later in age, so the two
  // sources alternate for the first 100 places. The saved rows then run out and 20 more history
  // rows fill the list to 120, leaving 30 of the 150 out.
  for (int i = 0; i < 100; ++i) history_image(kNow - i * 1000, "h" + std::to_string(i));
  for (int i = 0; i < 50; ++i) saved_image(kNow - 500 - i * 1000, "s" + std::to_string(i));
  const auto listed = list(with_defaults({}));
  ASSERT_EQ(listed.size(), 120u);
  EXPECT_EQ(listed[0].source_type, "history");
  EXPECT_EQ(listed[1].source_type, "saved");
  for (std::size_t i = 1; i < listed.size(); ++i) {
    // A row is placed by saved_at when it has one, otherwise by copied_at. The times are compared
    // as text, which works because the same formatter wrote them.
    EXPECT_GE(*(listed[i - 1].saved_at ? listed[i - 1].saved_at : listed[i - 1].copied_at),
              *(listed[i].saved_at ? listed[i].saved_at : listed[i].copied_at));
  }
}

TEST_F(ImageListingTest, AHistoryImageAlsoSavedIsListedOnceAsSaved) {
  const auto history = history_image(kNow, "image:b");
  // The hashes and the times differ here, so the shared file name is what ties the two rows
  // together. The saved row replaces the history row although it is a second older.
  const auto saved = saved_image(kNow - 1000, "collection:image:c", "[]", "", last_file_name_);
  auto both = list();
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].source_type, "saved");
  EXPECT_EQ(both[0].item_id, saved);
  EXPECT_EQ(both[0].collection_item_id, saved);
  // Asking for history alone brings back the row that the saved copy hides in the full listing.
  // The source word is matched without regard to outer spaces or case.
  const auto history_only = list({.source = " History "});
  ASSERT_EQ(history_only.size(), 1u);
  EXPECT_EQ(history_only[0].item_id, history);
  EXPECT_EQ(list({.source = " Saved "}).size(), 1u);
  // An unknown source word still gives a listing, not an error.
  EXPECT_EQ(list({.source = "boards"}).size(), 1u);
}

// Through the program's own save paths: the picture copied in another
// application, then kept on a board, gives one row in the library.
TEST_F(ImageListingTest, ThePictureCopiedAndThenSavedOnABoardIsOneRow) {
  // The buffer size is width times height times four bytes: 16 for the 2x2 picture and 12 for the
  // 3x1 one. The different sizes let the checks below tell the pictures apart without ids.
  const std::string red(2 * 2 * 4, '\x7f');
  const std::string blue(3 * 1 * 4, '\x20');
  ASSERT_TRUE(history::save_image(repo(), 2, 2, red, std::string("Paint"), core::format_rfc3339_ms(kNow)).has_value());
  ASSERT_TRUE(history::save_image(repo(), 3, 1, blue, std::string("Paint"), core::format_rfc3339_ms(kNow + 1)).has_value());
  auto board = history::create_collection_board(repo(), "Work");
  ASSERT_TRUE(board.has_value()) << board.error();
  // Width 2 picks out the red picture, since the blue one is 3 wide.
  const auto red_id = count("SELECT id FROM clipboard_items WHERE image_width = 2");
  auto saved = history::save_history_item_to_collection(repo(), red_id, board->id, "", "", {});
  ASSERT_TRUE(saved.has_value()) << saved.error();

  // The 2x2 picture is listed as saved under "all" but as history under "history", because the
  // saved copy hides its history row only when both sources are asked for.
  struct Case {
    const char* source;
    std::vector<std::string> rows;
  } cases[] = {
      {"all", {"history:3x1", "saved:2x2"}},
      {"history", {"history:2x2", "history:3x1"}},
      {"saved", {"saved:2x2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows;
    for (const auto& item : list({.source = c.source})) {
      rows.push_back(item.source_type + ":" + std::to_string(item.image_width.value_or(0)) + "x" +
                     std::to_string(item.image_height.value_or(0)));
    }
    // Sorting takes the listing order out of the comparison, so this test fails on wrong rows and
    // not on their order.
    std::ranges::sort(rows);
    EXPECT_EQ(rows, c.rows) << c.source;
  }
}

// A picture whose words OCR read in the history keeps them, and the
// program it came from, once it is saved on a board: the library finds it
// by those words.
TEST_F(ImageListingTest, AnImageReadInTheHistoryKeepsItsWordsAndSourceOnABoard) {
  const std::string pixels(2 * 2 * 4, '\x55');
  ASSERT_TRUE(history::save_image(repo(), 2, 2, pixels, std::string("/usr/bin/ristretto"),
                                  core::format_rfc3339_ms(kNow), std::string("Ristretto"))
                  .has_value());
  const auto id = count("SELECT id FROM clipboard_items WHERE item_kind = 'image'");
  // The words go on the history row before the board save, so what the saved row shows later must
  // have been carried over from there.
  ocr(id, "Invoice 42 due Friday");
  auto board = history::create_collection_board(repo(), "Work");
  ASSERT_TRUE(board.has_value()) << board.error();
  ASSERT_TRUE(history::save_history_item_to_collection(repo(), id, board->id, "", "", {}).has_value());
  // Saved again: what the saved item has already stays.
  ASSERT_TRUE(history::save_history_item_to_collection(repo(), id, board->id, "", "", {}).has_value());

  const auto saved = list({.source = "saved"});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].ocr_text, "Invoice 42 due Friday");
  EXPECT_EQ(saved[0].source_app_label, "Ristretto");
  EXPECT_EQ(saved[0].status, "completed");
  // No source is named, and the history row holds the same words, yet there is one hit. The saved
  // copy stands for its history image in searches too.
  const auto found = list({.query = "friday"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source_type, "saved");
  EXPECT_EQ(list({.source = "saved", .detail_filter = "ocr_has"}).size(), 1u);
}

// The saved row has neither a label nor a key, so an app filter that isn't blank drops it. A blank
// filter counts as none and keeps all three rows. " DRAW " finds the label "Draw" after trimming
// and case folding, while "mail.exe" is found through the key, as that row's label is "Mail".
TEST_F(ImageListingTest, AnAppFilterHidesSavedImagesAndMatchesLabelOrKey) {
  history_image(kNow, "a", std::string("Draw"), std::string("draw.exe"));
  history_image(kNow, "b", std::string("Mail"), std::string("mail.exe"));
  saved_image(kNow, "c");
  EXPECT_EQ(list({.app = std::string("  ")}).size(), 3u);
  const auto drawn = list({.app = std::string(" DRAW ")});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].source_app_label, "Draw");
  EXPECT_EQ(list({.app = std::string("mail.exe")}).size(), 1u);
}

TEST_F(ImageListingTest, TodayKeeps23HoursAndDrops25) {
  // The clock is set to kNow because the row times are counted back from it; with a running clock
  // the rows would age out of the ranges.
  clock_.set_unix_ms(kNow);
  history_image(kNow - 23 * 3'600'000, "recent");
  history_image(kNow - 25 * 3'600'000, "older");
  const auto today = list({.date_range = " TODAY "});
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(list({.date_range = "7D"}).size(), 2u);
  // "week" is not a reason to fail or to return nothing: both rows stay in the list.
  EXPECT_EQ(list({.date_range = "week"}).size(), 2u);
}

TEST_F(ImageListingTest, AQueryMatchesCaseInsensitivelyWithTheFirstReason) {
  const auto a = history_image(kNow, "a");
  ocr(a, "Please pay this INVOICE today");
  const auto listed = list({.query = "  Invoice "});
  ASSERT_EQ(listed.size(), 1u);
  // The query is trimmed and matched without case, but the reason quotes the stored text in its
  // own case. This text is short enough to be quoted whole, without dots.
  EXPECT_EQ(listed[0].match_reason, "OCR一致: Please pay this INVOICE today");
  // A blank query filters nothing, so the row is listed, and with nothing matched it has no
  // reason.
  EXPECT_EQ(list({.query = "   "})[0].match_reason, std::nullopt);
  EXPECT_TRUE(list({.query = "missing"}).empty());
}

TEST_F(ImageListingTest, TheTitleWinsOverTheTagsAndANoteMatchesCollapsedWords) {
  // The tag and the note also contain the searched words, so the title prefix on the reason proves
  // the order of precedence and not just a match.
  const auto id = saved_image(kNow, "a", "[\"plan b\"]", "plan\nb and plan b");
  raw_.exec("INSERT INTO image_search_index (source_type, item_id, manual_title, updated_at) VALUES ('saved', " +
            std::to_string(id) + ", 'plan b title', '2026-01-01T00:00:00.000Z')")
      .value();
  // The two spaces in the query shrink to one before matching; otherwise it could not be found in
  // "plan b title".
  const auto listed = list({.query = "plan  b"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].match_reason->starts_with("タイトル一致: "));
}

TEST_F(ImageListingTest, TheOcrExcerptKeeps21BytesBeforeAnd32After) {
  std::string text = letters(200);
  // QUERY takes bytes 100 to 104. The excerpt starts at 100 - 21 = 79 and ends before 105 + 32 =
  // 137, which is 58 bytes. Text is cut off on both sides, so both get dots.
  text.replace(100, 5, "QUERY");
  const auto far = history_image(kNow, "far");
  ocr(far, text);
  const auto listed = list({.query = "query"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].match_reason, "OCR一致: ..." + text.substr(79, 58) + "...");

  std::string near = letters(200);
  // With the match at byte 10 there are fewer than 21 bytes before it, so the excerpt starts at 0
  // and has no leading dots. It ends before 15 + 32 = 47. The row is a second older than the
  // first, hence both[1].
  near.replace(10, 5, "QUERY");
  const auto id = history_image(kNow - 1000, "near");
  ocr(id, near);
  const auto both = list({.query = "query"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].match_reason, "OCR一致: " + near.substr(0, 47) + "...");
}

TEST_F(ImageListingTest, LimitAndOffsetAreBounded) {
  // 310 rows are more than the largest page of 300, so the upper bound shows. A limit of 0 is
  // raised to 1, a limit of 1000 is lowered to 300, and an offset of 300 leaves the last 10 rows.
  // An offset past the end gives an empty page, not an error.
  for (int i = 0; i < 310; ++i) history_image(kNow - i, "h" + std::to_string(i));
  EXPECT_EQ(list({.limit = 0}).size(), 1u);
  EXPECT_EQ(list({.limit = 1000}).size(), 300u);
  EXPECT_TRUE(list({.offset = 50'000}).empty());
  EXPECT_EQ(list({.limit = 300, .offset = 300}).size(), 10u);
}

TEST_F(ImageListingTest, DetailFiltersAndUnparsableTimes) {
  const auto indexed = history_image(kNow, "a");
  ocr(indexed, "words");
  history_image(kNow - 1000, "b");
  // This row has no file name and times that cannot be parsed. It is listed all the same, comes
  // last, and its time text is handed on unchanged.
  raw_.exec("INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
            "VALUES ('', 'c', 'image', 'yesterday', 'yesterday')")
      .value();
  // The two rows without OCR text count as unindexed. The filter word is matched without case, and
  // an unknown word such as "everything" filters nothing.
  EXPECT_EQ(list({.detail_filter = "UNINDEXED"}).size(), 2u);
  EXPECT_EQ(list({.detail_filter = "ocr_has"}).size(), 1u);
  EXPECT_EQ(list({.detail_filter = "everything"}).size(), 3u);
  EXPECT_EQ(list().back().copied_at, "yesterday");
}

TEST_F(ImageListingTest, TheSavedRecordMergesBoardTagsAndTheHistoryStatusFallsBack) {
  const auto saved = saved_image(kNow, "a", "[\"work\",\"Plan\"]");
  raw_.exec("INSERT INTO image_search_index (source_type, item_id, manual_tags_json, updated_at) VALUES ('saved', " +
            std::to_string(saved) + ", '[\"Work\",\"urgent\"]', '2026-01-01T00:00:00.000Z')")
      .value();
  const auto history = history_image(kNow - 1000, "b", std::string("  Paint  "));
  raw_.exec("UPDATE clipboard_items SET ocr_status = 'ready', ocr_text = 'old' WHERE id = " + std::to_string(history))
      .value();
  const auto listed = list();
  ASSERT_EQ(listed.size(), 2u);
  // Tags from the search index come first in their own spelling, then the board's tags that are
  // new. "work" equals "Work" without case and is dropped, so only "Plan" is added.
  EXPECT_EQ(listed[0].manual_tags, (std::vector<std::string>{"Work", "urgent", "Plan"}));
  EXPECT_EQ(listed[0].title, "Board title");
  EXPECT_FALSE(listed[0].source_app_private);
  EXPECT_EQ(listed[0].copied_at, std::nullopt);
  // This test writes no search index entry for the history row, so status and text come from the
  // clipboard row itself, where "ready" is reported as "completed". Its title is the trimmed app
  // label.
  EXPECT_EQ(listed[1].status, "completed");
  EXPECT_EQ(listed[1].ocr_text, "old");
  EXPECT_EQ(listed[1].title, "Paint");
  EXPECT_EQ(listed[1].image_file_path.value_or("").ends_with(".png"), true);
}

// Normalising trims, cuts a tag to 32 letters, drops blanks and repeats without regard to case,
// and keeps the first 12. The first spelling wins. Cutting comes before the check for repeats, so
// two 40-letter tags that differ only after letter 32 become one.
TEST(ImageTags, NormaliseMergeAndParse) {
  EXPECT_EQ(normalize_image_search_tags({"Tokyo", "tokyo", "TOKYO "}), std::vector<std::string>{"Tokyo"});
  std::vector<std::string> fifteen;
  for (int i = 0; i < 15; ++i) fifteen.push_back("tag" + std::to_string(i));
  EXPECT_EQ(normalize_image_search_tags(fifteen), std::vector<std::string>(fifteen.begin(), fifteen.begin() + 12));
  EXPECT_EQ(normalize_image_search_tags({letters(40)}), std::vector<std::string>{letters(32)});
  EXPECT_TRUE(normalize_image_search_tags({"   "}).empty());
  EXPECT_EQ(normalize_image_search_tags({letters(32) + "12345678", letters(32) + "abcdefgh"}).size(), 1u);

  // The first list keeps its order and spelling, and "b" and "A" from the second are repeats. The
  // limit of 12 holds for the merged list too, so a full first list leaves no room for "x".
  EXPECT_EQ(merge_tag_lists({"a", "B"}, {"b", "c", "A", "d"}), (std::vector<std::string>{"a", "B", "c", "d"}));
  const std::vector<std::string> twelve(fifteen.begin(), fifteen.begin() + 12);
  EXPECT_EQ(merge_tag_lists(twelve, {"x"}), twelve);

  // An array holding a number, an unfinished array, an object and a bare string all give an empty
  // list, so a damaged tags column reads as no tags.
  for (const char* broken : {"[1]", "[\"a\",", "{\"a\":1}", "\"a\""}) EXPECT_TRUE(parse_tags_json(broken).empty());
  EXPECT_EQ(parse_tags_json("[\"東京\",\"b\"]"), (std::vector<std::string>{"東京", "b"}));
  EXPECT_EQ(tags_json({"東京", "b"}), "[\"東京\",\"b\"]");
}

TEST(ImageSourceType, SavedOnlyForSavedWords) {
  // Trimmed and without case, "saved" is the one word here that gives "saved"; the others, the
  // empty word and "collection" among them, fall back to "history".
  EXPECT_EQ(normalize_image_source_type(" Saved "), "saved");
  for (const char* other : {"collection", "", "HISTORY"}) EXPECT_EQ(normalize_image_source_type(other), "history");
}

}  // namespace
}  // namespace marlovent::imagelib
