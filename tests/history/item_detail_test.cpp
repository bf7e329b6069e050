/*
 * Stores clipboard rows, reads one back by id with get_clipboard_item_detail and checks the
 * resulting record, either field by field or as JSON. Rows for rich text, files and local AI
 * analyses go into their own tables with plain SQL after the item, because they refer to its id.
 * The item, the side rows and the files on disk share the fixture's store and folder, so each
 * check shows which of these sources a field is taken from. Absent parts and failing reads are
 * covered as well.
 */
#include "history/item_detail.h"

#include <gtest/gtest.h>

#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepositoryError;

class ItemDetailTest : public test_support::StoreTest {
 protected:
  // The error text is streamed only when the check fails, so error() is not called on a successful
  // read. A failed read then returns an empty detail, which lets the test go on and report its own
  // checks too.
  HistoryItemDetail detail(std::int64_t id) {
    auto read = get_clipboard_item_detail(repo(), id);
    EXPECT_TRUE(read.has_value()) << read.error().debug_string();
    return read.value_or(HistoryItemDetail{});
  }
};

TEST_F(ItemDetailTest, AMissingIdIsNotFound) {
  EXPECT_EQ(get_clipboard_item_detail(repo(), 42).error().kind(), ClipboardRepositoryError::Kind::NotFound);
  // The order matters: the same id first gives NotFound on a working store, then Lock once the
  // store is poisoned. A store that can't be locked is therefore not mistaken for a missing item.
  poison_store();
  EXPECT_EQ(get_clipboard_item_detail(repo(), 42).error().kind(), ClipboardRepositoryError::Kind::Lock);
}

TEST_F(ItemDetailTest, ATextDetailHasNoParts) {
  const auto id = insert_item("text", "note", "2026-01-01T00:00:00.000Z");
  const core::Json json = to_json_value(detail(id));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The names are not in alphabetical order, so comparing the lists fixes the order of writing as
  // well as the set of fields. Adding, renaming or moving a field fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "itemKind", "content", "contentHash", "createdAt", "lastCopiedAt", "pinnedAt",
                      "sourceAppLabel", "sourceAppKey", "sourceAppPrivate", "image", "richText", "files", "ocrText",
                      "ocrStatus", "ocrError", "ocrUpdatedAt", "localAiLabel", "localAiSummary", "localAiKeywords",
                      "localAiStatus", "localAiCompletedAt", "privacyRiskReason", "privacyMaskedPreview",
                      "privacyMasked"}));
  // Missing single parts are written as null, but the file list is an empty array.
  EXPECT_TRUE(json["image"].is_null());
  EXPECT_TRUE(json["richText"].is_null());
  EXPECT_EQ(json["files"], core::Json::array());
}

TEST_F(ItemDetailTest, ImageDetailsCarryTheStoredNumbersAndAPathOnlyForManagedNames) {
  const std::string name = "image_" + std::string(64, 'f') + ".png";
  const auto named = insert_item("image", "", "t", std::nullopt, name);
  const auto nameless = insert_item("image", "", "t");
  // Without a WHERE clause the update reaches both images, so the nameless one also gets the byte
  // size 99 checked at the end.
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET image_width = 3, image_height = 4, image_byte_size = 99")
                  .has_value());
  const auto with_name = detail(named);
  ASSERT_TRUE(with_name.image.has_value());
  EXPECT_EQ(with_name.image->file_path, (images_dir() / name).string()) << "the file need not exist";
  EXPECT_EQ(with_name.image->width, 3);
  const auto without = detail(nameless);
  ASSERT_TRUE(without.image.has_value());
  // Losing the name costs only the path; the image part and its stored numbers remain.
  EXPECT_EQ(without.image->file_path, std::nullopt);
  EXPECT_EQ(without.image->byte_size, 99);
}

TEST_F(ItemDetailTest, RichTextSummariesComeFromTheRichRowOrTheItem) {
  const auto bare = insert_item("rich_text", "bare text", "t");
  const auto html = insert_item("rich_text", "html text", "t");
  // The row's text differs from the item's "html text" on purpose, so the check can tell which of
  // the two was read. The size 8 is the length of <b>x</b>: 3 + 1 + 4.
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, "
                        "html_byte_size) VALUES (" + std::to_string(html) + ", 'stored plain', '<b>x</b>', 8)")
                  .has_value());
  // This item has no rich text row, so its own content supplies the plain text, and the flags and
  // sizes fall to false and 0.
  const auto from_item = detail(bare).rich_text.value();
  EXPECT_EQ(to_json_value(from_item), core::Json::parse(R"({"plainText":"bare text","hasHtml":false,"hasRtf":false,
                                                           "htmlByteSize":0,"rtfByteSize":0})"));
  const auto from_row = detail(html).rich_text.value();
  EXPECT_EQ(from_row.plain_text, "stored plain");
  EXPECT_TRUE(from_row.has_html);
  EXPECT_FALSE(from_row.has_rtf);
  EXPECT_EQ(from_row.html_byte_size, 8);
}

TEST_F(ItemDetailTest, FileDetailsCheckTheFilesAgain) {
  const auto id = insert_item("file", "x", "t");
  const auto kept = dir_ / "kept.txt";
  write_file(kept, "k");
  // Both rows claim the file exists, but only kept.txt was written to disk. A detail that repeated
  // the stored flag would report true twice.
  ASSERT_TRUE(db().exec("INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, "
                        "exists_at_last_check, position) VALUES (" + std::to_string(id) + ", '" + kept.string() +
                        "', 'kept.txt', 0, 1, 0), (" + std::to_string(id) + ", '" + (dir_ / "gone").string() +
                        "', 'gone', 0, 1, 1)")
                  .has_value());
  const auto files = detail(id).files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].exists_at_last_check, true);
  EXPECT_EQ(files[1].exists_at_last_check, false);
  // Reading a detail also writes: the fresh result replaces the stored flags, so the second row
  // has gone from 1 to 0.
  EXPECT_EQ(query("SELECT exists_at_last_check FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{"1", "0"}));
}

TEST_F(ItemDetailTest, TheAnalysisIsShownWhateverTheLocalAiSwitchSays) {
  set_setting("local_ai_enabled", "false");
  const auto id = insert_item("text", "note", "t");
  const std::string hash = query("SELECT content_hash FROM clipboard_items")[0];
  ASSERT_TRUE(db().exec("INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, "
                        "keywords_json, completed_at, updated_at) VALUES (" + std::to_string(id) + ", '" + hash +
                        "', 'm', 'completed', 'Label', '[\"k\"]', 'done-at', 'u1'), (" + std::to_string(id) + ", '" +
                        hash + "', 'm2', 'failed', NULL, '[]', NULL, 'u2')")
                  .has_value());
  const auto read = detail(id);
  EXPECT_EQ(read.local_ai_label, "Label");
  EXPECT_EQ(read.local_ai_keywords, (std::vector<std::string>{"k"}));
  // Two rows answer together here. The failed one is newer, as 'u2' sorts after 'u1', and gives
  // the status; the label, keywords and completion time still come from the older completed one.
  EXPECT_EQ(read.local_ai_status, "failed");
  EXPECT_EQ(read.local_ai_completed_at, "done-at");
}

TEST_F(ItemDetailTest, PrivacyFieldsAreComputedAtRead) {
  set_setting("privacy_sensitive_action", "mask");
  const auto id = insert_item("text", "Authorization: Bearer abc", "t");
  const auto read = detail(id);
  // The insert passes nothing about privacy, so these fields follow from the text and the "mask"
  // setting.
  EXPECT_EQ(read.privacy_risk_reason, "Authorization: Bearer");
  EXPECT_TRUE(read.privacy_masked);
  EXPECT_TRUE(read.privacy_masked_preview->starts_with("Authorization: Bearer "));
}

}  // namespace
}  // namespace marlovent::history
