/*
 * Runs item selects against a store and checks the HistoryItem records made from the rows,
 * including the parts kept in other tables: rich text flags, file rows and local AI analyses. The
 * fixture builds the SQL from the shared column helpers, holds the repository lock during the read
 * and orders by id, so results can be matched by index with the order of insertion. Analyses can
 * be fetched through correlated columns or through joins, and one test requires both ways to
 * agree. Other tests cover image paths, keyword parsing, failing reads and the lookup of a single
 * item.
 */
#include "history/item_reader.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepositoryError;

class ItemReaderTest : public test_support::StoreTest {
 protected:
  // The where text is pasted in as it stands, so it must name columns through the alias ci and
  // can't contain its own ORDER BY or LIMIT, since an ORDER BY follows it. Values for ?1, ?2 and
  // so on go in params. With local_ai false the analysis columns are left out of the answer.
  storage::RepositoryResult<std::vector<HistoryItem>> read(std::string_view where, std::vector<SqlValue> params = {},
                                                           bool local_ai = true) {
    // The guard lives until read_items has returned, so the whole read happens under the lock. A
    // lock error is handed on to the caller as the result.
    auto guard = repo().lock();
    if (!guard) return std::unexpected(guard.error());
    const std::string sql = "SELECT " + history_row_columns("ci", local_ai) + " FROM clipboard_items AS ci " +
                            std::string(where) + " ORDER BY ci.id";
    return read_items(**guard, images_dir(), sql, params);
  }

  // The same rows through the joined analysis of history_row_select.
  storage::RepositoryResult<std::vector<HistoryItem>> read_joined() {
    auto guard = repo().lock();
    if (!guard) return std::unexpected(guard.error());
    const HistoryRowSelect row = history_row_select("ci", true);
    // The joins are appended directly after the alias, so a non-empty joins text has to begin with
    // its own whitespace; otherwise its first word would run into ci.
    const std::string sql = "SELECT " + row.columns + " FROM clipboard_items AS ci" + row.joins + " ORDER BY ci.id";
    return read_items(**guard, images_dir(), sql, {});
  }

  // For tests that store exactly one item. EXPECT is used because gtest's ASSERT macros need a
  // function returning void; an empty list gives a default item, so the calling test still reports
  // its own checks.
  HistoryItem only(std::string_view where = "") {
    auto items = read(where);
    EXPECT_TRUE(items.has_value()) << items.error().debug_string();
    EXPECT_EQ(items->size(), 1u);
    return items->empty() ? HistoryItem{} : items->front();
  }

  // Builds a file name of the managed form: "image_", 64 copies of c, then ".png". Different
  // characters give different names, so tests can keep several images apart.
  static std::string managed(char c) { return "image_" + std::string(64, c) + ".png"; }
};

TEST_F(ItemReaderTest, AnEmptySelectGivesAnEmptyList) {
  auto items = read("WHERE ci.id < 0");
  // A select that matches nothing is a success with no items, not an error.
  ASSERT_TRUE(items.has_value());
  EXPECT_TRUE(items->empty());
}

TEST_F(ItemReaderTest, AParameterCountMismatchIsADatabaseError) {
  insert_item("text", "a", "2026-01-01T00:00:00.000Z");
  // Two placeholders get three values here and one value below. SQLite treats an unbound parameter
  // as NULL, so without a count check the short call would compare ci.id < NULL, match no row and
  // look like an ordinary empty list.
  auto too_many = read("WHERE ci.id > ?1 AND ci.id < ?2", {SqlValue(std::int64_t{0}), SqlValue(std::int64_t{9}),
                                                           SqlValue(std::int64_t{3})});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().kind(), ClipboardRepositoryError::Kind::Database);
  auto too_few = read("WHERE ci.id > ?1 AND ci.id < ?2", {SqlValue(std::int64_t{0})});
  ASSERT_FALSE(too_few.has_value());
  EXPECT_EQ(too_few.error().kind(), ClipboardRepositoryError::Kind::Database);
}

TEST_F(ItemReaderTest, AnUnpinnedTextItemWritesEveryFieldInOrder) {
  insert_item("text", "hello", "2026-01-01T00:00:00.000Z");
  const core::Json json = to_json_value(only());
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // List items keep the image and rich text fields flat at the top level, whereas the detail
  // record nests them under "image" and "richText". The comparison fixes the order too.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "itemKind", "content", "contentHash", "createdAt", "lastCopiedAt", "pinnedAt",
                      "imageFilePath", "imageThumbnailFilePath", "imageWidth", "imageHeight", "imageByteSize",
                      "sourceAppLabel", "sourceAppKey", "sourceAppPrivate", "fileItems", "richTextHasHtml",
                      "richTextHasRtf", "ocrText", "ocrStatus", "ocrError", "ocrUpdatedAt", "localAiLabel",
                      "localAiSummary", "localAiKeywords", "localAiStatus", "privacyRiskReason",
                      "privacyMaskedPreview", "privacyMasked"}));
  // Values that don't apply are still written, as null. The two lists checked afterwards are []
  // instead, so whoever reads the JSON can loop over them without a null check.
  for (const char* key : {"pinnedAt", "imageFilePath", "imageThumbnailFilePath", "imageWidth", "richTextHasHtml",
                          "ocrText", "localAiLabel", "localAiStatus", "privacyRiskReason"}) {
    EXPECT_TRUE(json[key].is_null()) << key;
  }
  EXPECT_EQ(json["fileItems"], core::Json::array());
  EXPECT_EQ(json["localAiKeywords"], core::Json::array());
  EXPECT_EQ(json["itemKind"], "text");
  EXPECT_EQ(json["sourceAppPrivate"], false);
}

TEST_F(ItemReaderTest, KindsAreReadExactly) {
  // The first two differ from "image" and "rich_text" only in letter case. Matching is exact, and
  // an unknown kind does not fail the read but counts as text.
  for (const char* stored : {"Image", "RICH_TEXT", "whatever"}) insert_item(stored, "x", "2026-01-01T00:00:00.000Z");
  const auto items = read("").value();
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) EXPECT_EQ(item.item_kind, ClipboardItemKind::text);
}

TEST_F(ItemReaderTest, ImagePathsFollowTheNameRuleAndTheThumbnailOnDisk) {
  const auto with_thumb = insert_item("image", "", "2026-01-01T00:00:00.000Z", std::nullopt, managed('a'));
  const auto without_thumb = insert_item("image", "", "2026-01-01T00:00:00.000Z", std::nullopt, managed('b'));
  // Joined to the images folder, this name would lead out of it. It lacks the managed form, so the
  // item gets no path at all.
  const auto unmanaged = insert_item("image", "", "2026-01-01T00:00:00.000Z", std::nullopt, "../escape.png");
  // A valid image name on a text item, to show that the kind decides before the name does.
  const auto text = insert_item("text", "t", "2026-01-01T00:00:00.000Z", std::nullopt, managed('a'));
  // The only file this test writes. Both managed images still get their main path, which follows
  // from the name alone, while a thumbnail path is given only if the thumbnail is on disk; hence
  // 'a' has one and 'b' has none.
  write_file(images_dir() / "thumbs" / managed('a'), "t");
  const auto items = read("").value();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, with_thumb);
  EXPECT_EQ(items[0].image_file_path, (images_dir() / managed('a')).string());
  EXPECT_EQ(items[0].image_thumbnail_file_path, (images_dir() / "thumbs" / managed('a')).string());
  EXPECT_EQ(items[1].id, without_thumb);
  EXPECT_EQ(items[1].image_file_path, (images_dir() / managed('b')).string());
  EXPECT_EQ(items[1].image_thumbnail_file_path, std::nullopt);
  EXPECT_EQ(items[2].id, unmanaged);
  EXPECT_EQ(items[2].image_file_path, std::nullopt);
  EXPECT_EQ(items[2].image_thumbnail_file_path, std::nullopt);
  EXPECT_EQ(items[3].id, text);
  EXPECT_EQ(items[3].image_file_path, std::nullopt);
}

TEST_F(ItemReaderTest, KeywordListsThatAreNotStringArraysReadEmpty) {
  EXPECT_EQ(parse_json_string_list(" [\"a\", \"b\"]\n"), (std::vector<std::string>{"a", "b"}));
  // One bad element, a wrong outer type or text after the array empties the whole list; nothing is
  // kept from the good part. For example, ["a"] x gives no keywords rather than "a".
  for (const char* text : {"", "not json", "[1]", "[null]", "{\"a\":1}", "[\"a\"] x", "\"a\""}) {
    EXPECT_TRUE(parse_json_string_list(text).empty()) << text;
  }
}

TEST_F(ItemReaderTest, TheNewestAnalysisGivesTheStatusAndTheNewestCompletedOneTheLabel) {
  const auto id = insert_item("text", "note", "2026-01-01T00:00:00.000Z");
  const std::string hash = query("SELECT content_hash FROM clipboard_items")[0];
  const std::string insert =
      "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, summary, "
      "keywords_json, updated_at) VALUES (" + std::to_string(id) + ", ?1, ?2, ?3, ?4, 'sum', ?5, ?6)";
  // The stale row has the latest time, second 5, but its hash is not the item's, so it is passed
  // over. Of the other two, the pending row at second 3 is newer and gives the status, while the
  // completed row at second 1 gives the label "older" and its keywords.
  struct Row {
    std::string hash, model, status, label, keywords, updated;
  } rows_to_add[] = {
      {hash, "m1", "completed", "older", R"(["k1","k2"])", "2026-01-01T00:00:01.000Z"},
      {hash, "m2", "pending", "newest", "[]", "2026-01-01T00:00:03.000Z"},
      {"stale-hash", "m3", "completed", "stale", "[]", "2026-01-01T00:00:05.000Z"},
  };
  for (const auto& r : rows_to_add) {
    auto statement = db().prepare(insert);
    ASSERT_TRUE(statement.has_value()) << statement.error().describe();
    // The values must stand in the order of ?1 to ?6; the item id and the summary are already part
    // of the SQL text.
    ASSERT_TRUE(statement->bind_all(r.hash, r.model, r.status, r.label, r.keywords, r.updated).has_value());
    ASSERT_TRUE(statement->run().has_value());
  }
  const HistoryItem item = only();
  EXPECT_EQ(item.local_ai_label, "older");
  EXPECT_EQ(item.local_ai_keywords, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(item.local_ai_status, "pending");
  // Left out by the caller: null, null, [] and null.
  const HistoryItem plain = read("", {}, false).value().front();
  EXPECT_EQ(plain.local_ai_label, std::nullopt);
  EXPECT_TRUE(plain.local_ai_keywords.empty());
  EXPECT_EQ(plain.local_ai_status, std::nullopt);
}

TEST_F(ItemReaderTest, TheJoinedAnalysisGivesWhatTheCorrelatedColumnsGive) {
  struct Row {
    std::string model, status, label;
    // Optional so that a completed analysis without a summary can be stored as NULL.
    std::optional<std::string> summary;
    std::string keywords, updated;
    // When true, the row is stored under a hash other than the item's, as if it described earlier
    // content.
    bool stale_hash = false;
  };
  // Each item's analyses; every item is read both ways and compared whole.
  const std::vector<std::vector<Row>> items = {
      {},
      {{"m1", "completed", "older", "s1", R"(["k1"])", "2026-01-01T00:00:01.000Z"},
       {"m2", "pending", "newest", "s2", "[]", "2026-01-01T00:00:03.000Z"}},
      {{"m1", "failed", "f", "s", "[]", "2026-01-01T00:00:01.000Z"}},
      {{"m1", "completed", "old model", "s1", R"(["a"])", "2026-01-01T00:00:01.000Z"},
       {"m2", "completed", "new model", std::nullopt, R"(["b","c"])", "2026-01-01T00:00:02.000Z"}},
      {{"m1", "completed", "of the old content", "s", R"(["x"])", "2026-01-01T00:00:09.000Z", true},
       {"m2", "running", "r", "s", "[]", "2026-01-01T00:00:01.000Z"}},
      {{"m1", "completed", "kept", "s", R"(["k"])", "2026-01-01T00:00:05.000Z"},
       {"m2", "completed", "earlier", "s", "[]", "2026-01-01T00:00:04.000Z"},
       {"m3", "pending", "p", "s", "[]", "2026-01-01T00:00:02.000Z"}},
  };
  for (const auto& analyses : items) {
    const auto id = insert_item("text", "note " + std::to_string(analyses.size()), "2026-01-01T00:00:00.000Z");
    for (const auto& r : analyses) {
      // Inserting from a SELECT on the item itself copies its current hash, so the hash need not
      // be queried first. ?1 swaps in another hash for the stale cases, and ?8 picks the item.
      auto statement = db().prepare(
          "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, summary, "
          "keywords_json, updated_at) SELECT id, CASE WHEN ?1 THEN 'stale-hash' ELSE content_hash END, ?2, ?3, ?4, "
          "?5, ?6, ?7 FROM clipboard_items WHERE id = ?8");
      ASSERT_TRUE(statement.has_value()) << statement.error().describe();
      ASSERT_TRUE(statement->bind_all(r.stale_hash, r.model, r.status, r.label, r.summary, r.keywords, r.updated, id));
      ASSERT_TRUE(statement->run());
    }
  }
  const auto correlated = read("").value();
  const auto joined = read_joined().value();
  // The size is checked before any indexing, and it also guards against repeated items: a plain
  // left join on the item id would give 1 + 2 + 1 + 2 + 2 + 3 = 11 rows instead of 6.
  ASSERT_EQ(joined.size(), items.size());
  ASSERT_EQ(correlated.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Comparing the JSON covers every written field at once, so a difference outside the analysis
    // columns shows up too.
    EXPECT_EQ(to_json_value(joined[i]), to_json_value(correlated[i])) << "item " << i;
  }
  // The cases above say something only if the columns differ among them.
  EXPECT_EQ(joined[1].local_ai_label, "older");
  EXPECT_EQ(joined[1].local_ai_status, "pending");
  EXPECT_EQ(joined[3].local_ai_label, "new model");
  // The newest completed row has no summary, and the older "s1" is not used to fill the gap:
  // label, summary and keywords come from one and the same row.
  EXPECT_EQ(joined[3].local_ai_summary, std::nullopt);
  EXPECT_EQ(joined[3].local_ai_keywords, (std::vector<std::string>{"b", "c"}));
  // The only completed row has the latest time but belongs to other content, so there is no label.
  // The running row still gives a status.
  EXPECT_EQ(joined[4].local_ai_label, std::nullopt);
  EXPECT_EQ(joined[4].local_ai_status, "running");
  // The row at second 5 was inserted before the one at second 4, so the updated time decides and
  // not the order of insertion.
  EXPECT_EQ(joined[5].local_ai_label, "kept");
  EXPECT_EQ(joined[0].local_ai_status, std::nullopt);
  EXPECT_TRUE(history_row_select("ci", false).joins.empty());
}

TEST_F(ItemReaderTest, RichTextFlagsAndFileRowsCompleteTheirItems) {
  const auto with_row = insert_item("rich_text", "r1", "2026-01-01T00:00:00.000Z");
  const auto without_row = insert_item("rich_text", "r2", "2026-01-01T00:00:00.000Z");
  const auto files = insert_item("file", "/a\n/b", "2026-01-01T00:00:00.000Z");
  // The file rows go in backwards, position 2 before position 0, so the checks below prove that
  // files are sorted by position. The gap between the positions is kept as stored.
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format) VALUES (" +
                        std::to_string(with_row) + ", 'r1', '<b>r1</b>');" +
                        "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, "
                        "position) VALUES (" + std::to_string(files) + ", '/b', 'b', 0, 2), (" +
                        std::to_string(files) + ", '/a', 'a', 1, 0)")
                  .has_value());
  const auto items = read("").value();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rich_text_has_html, true);
  EXPECT_EQ(items[0].rich_text_has_rtf, false);
  EXPECT_EQ(items[1].id, without_row);
  // Without a rich text row the flag is null, meaning unknown. False is kept for an item that has
  // a row but lacks that format, as with has_rtf above.
  EXPECT_EQ(items[1].rich_text_has_html, std::nullopt);
  ASSERT_EQ(items[2].file_items.size(), 2u);
  EXPECT_EQ(items[2].file_items[0].file_path, "/a");
  EXPECT_TRUE(items[2].file_items[0].is_directory);
  EXPECT_EQ(items[2].file_items[1].position, 2);
  // The insert left this column out, and it reads as absent rather than as false.
  EXPECT_EQ(items[2].file_items[1].exists_at_last_check, std::nullopt);
}

TEST_F(ItemReaderTest, ManyRichTextItemsAreReadAcrossChunks) {
  // The recursive query counts from 1 to 1200 and stores one item per number; the second insert
  // then gives each item a row with RTF only. A lookup that covered just a first batch of ids
  // would leave later items without their flag.
  ASSERT_TRUE(db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
                        "SELECT 'r' || i, 'h' || i, 'rich_text', 'x', 'x' FROM n;"
                        "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, rtf_content) "
                        "SELECT id, content, 'r' FROM clipboard_items")
                  .has_value());
  const auto items = read("").value();
  ASSERT_EQ(items.size(), 1200u);
  // ASSERT stops at the first item without the flag instead of printing up to 1200 failures.
  for (const auto& item : items) ASSERT_EQ(item.rich_text_has_rtf, true) << item.id;
}

TEST_F(ItemReaderTest, AColumnOfTheWrongStorageClassFailsTheRead) {
  // SQLite keeps text that isn't a number as text even in an integer column, so this insert
  // succeeds. The mismatch comes to light only on reading, where one bad value fails the whole
  // list instead of turning into null.
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_items (content, content_hash, created_at, last_copied_at, "
                        "image_width) VALUES ('x', 'h', 'a', 'b', 'wide')")
                  .has_value());
  auto items = read("");
  ASSERT_FALSE(items.has_value());
  EXPECT_EQ(items.error().kind(), ClipboardRepositoryError::Kind::Database);
}

TEST_F(ItemReaderTest, OneItemByIdOrNone) {
  const auto id = insert_item("text", "one", "2026-01-01T00:00:00.000Z");
  // read_history_item works on the open connection, so the caller takes the lock and must hold it
  // across both calls.
  auto guard = repo().lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(read_history_item(**guard, images_dir(), id).value()->content, "one");
  // An unknown id is a success holding no item, unlike get_clipboard_item_detail, which answers
  // NotFound.
  EXPECT_EQ(read_history_item(**guard, images_dir(), id + 1).value(), std::nullopt);
}

TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and "b" is one. The byte 0xff can't occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(path_to_string_lossy(std::filesystem::path("/tmp/a\xff" "b")), "/tmp/a\xEF\xBF\xBD" "b");
  EXPECT_EQ(default_keywords_json(), "[]");
}

}  // namespace
}  // namespace marlovent::history
