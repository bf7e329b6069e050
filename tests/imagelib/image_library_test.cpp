// The image library over a real store on the sim's scripted OCR: the OCR
// commands and their stores, the listing, metadata and the local draft.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/time.h"
#include "core/utf16.h"
#include "history/store_fixture.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_metadata.h"
#include "imagelib/metadata_draft.h"
#include "imagelib/ocr_commands.h"
#include "imagelib/ocr_store.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_ocr.h"
#include "storage/settings_repository.h"

namespace marlovent::imagelib {
namespace {

namespace fs = std::filesystem;
using test_support::letters;

// Exercises the image library in process, against a real SQLite store and real folders, with a
// simulated OCR engine and clipboard. Tests insert history or saved images through raw SQL, script
// what the engine returns for a file path, run a library function and then read the stored columns
// back. An OCR result lives in two places, the clipboard item's columns and the search index row,
// and much of the checking is about how the two stay in step or differ on purpose. The engine's
// call log shows when a file must not have reached it.
constexpr std::int64_t kNow = 1'767'225'600'000;  // the fixture's clock

// Pads the number with the hex digit a to 64 characters, so 12 gives 62 times a and then 12.
// Decimal digits are hex digits too, so the result has the form of a managed image name.
std::string hex_name(int n) {
  std::string hex = std::to_string(n);
  return "image_" + std::string(64 - hex.size(), 'a') + hex + ".png";
}

// Describes a history image by its differences from a plain one: a test names the fields it cares
// about and the rest keep their defaults. An empty label, width or height is stored as NULL, while
// an empty hash is replaced by one made from the image counter.
struct HistoryImage {
  std::string at = core::format_rfc3339_ms(kNow);
  std::optional<std::string> label{};
  bool is_private = false;
  std::optional<std::int64_t> width = 40, height = 30;
  std::optional<std::string> hash{};
  bool write_file = true;
};

class ImageLibraryTest : public test_support::StoreTest {
 protected:
  // The settings are read from the same database file the store uses, so a value written with
  // set_setting is seen by the commands. The base class is constructed first, so its folder and
  // clock already exist here.
  ImageLibraryTest() : settings_(*storage::open_settings_repository(dir_ / "marlovent.sqlite3", clock_)) {}


  // A history image row with a managed file (unless asked otherwise).
  std::int64_t history_image() { return history_image(HistoryImage{}); }
  std::int64_t history_image(const HistoryImage& image) {
    // The counter is shared with saved_image, so no two images of a test get the same file name,
    // whichever table they are in.
    const std::string name = hex_name(++images_);
    auto statement = raw_.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_width, image_height, "
        "created_at, last_copied_at, source_app_label, source_app_private) "
        "VALUES ('', ?1, 'image', ?2, ?3, ?4, ?5, ?5, ?6, ?7)");
    EXPECT_TRUE(statement.has_value());
    const std::string hash = image.hash.value_or("image:" + std::to_string(images_));
    EXPECT_TRUE(statement->bind_all(hash, name, image.width, image.height, image.at, image.label,
                                    image.is_private ? 1 : 0)
                    .has_value());
    EXPECT_TRUE(statement->run().has_value());
    if (image.write_file) write_file(images_dir() / name, "png");
    return raw_.last_insert_rowid();
  }

  // Puts an image on the board with the lowest id and writes its file to the collection folder,
  // apart from the history images. The caller supplies the hash, and a size left out is stored as
  // NULL.
  std::int64_t saved_image(std::string_view hash, std::string_view at, std::string_view title = "",
                           std::string_view note = "", std::string_view tags = "[]",
                           std::optional<std::int64_t> width = std::nullopt,
                           std::optional<std::int64_t> height = std::nullopt) {
    const std::string name = hex_name(++images_);
    auto statement = raw_.prepare(
        "INSERT INTO collection_items (board_id, title, note, tags_json, item_kind, content, content_hash, "
        "image_file_name, image_width, image_height, created_at, updated_at) "
        "VALUES ((SELECT MIN(id) FROM collection_boards), ?1, ?2, ?3, 'image', '', ?4, ?5, ?6, ?7, ?8, ?8)");
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(statement->bind_all(title, note, tags, hash, name, width, height, at).has_value());
    EXPECT_TRUE(statement->run().has_value());
    write_file(repo().collection_images_dir() / name, "png");
    return raw_.last_insert_rowid();
  }

  // Builds the path from the stored name without looking at the disk, so a test can use it to
  // create a link or a folder there.
  fs::path history_file(std::int64_t id) {
    return images_dir() / one("SELECT image_file_name FROM clipboard_items WHERE id = " + std::to_string(id));
  }

  std::string one(const std::string& sql) {
    const auto got = query(sql);
    return got.empty() ? "<no row>" : got.front();
  }
  std::string ocr_columns(std::int64_t id) {
    // Gives text, status and error in that order. NULL is spelled out because joining with a real
    // NULL would make the whole string NULL.
    return one("SELECT coalesce(ocr_text, 'NULL') || '|' || coalesce(ocr_status, 'NULL') || '|' || "
               "coalesce(ocr_error, 'NULL') FROM clipboard_items WHERE id = " + std::to_string(id));
  }
  // The source type is part of the lookup because history and saved images have their ids from
  // separate tables, so the same number can occur in both.
  std::string index_row(std::string_view source, std::int64_t id) {
    return one("SELECT coalesce(ocr_text, 'NULL') || '|' || status || '|' || coalesce(error, 'NULL') FROM "
               "image_search_index WHERE source_type = '" + std::string(source) + "' AND item_id = " +
               std::to_string(id));
  }

  // A failed listing fails the test and yields an empty list, so the caller can go on to its size
  // check.
  std::vector<ImageSearchItem> list(ImageListQuery query = {}) {
    auto listed = list_image_search_items(repo(), query);
    EXPECT_TRUE(listed.has_value());
    return listed.value_or(std::vector<ImageSearchItem>{});
  }

  platform::sim::SimOcr ocr_;
  platform::sim::SimClipboard clipboard_;
  storage::SettingsRepository settings_;
  int images_ = 0;
};

// ---- OCR of a history image ----

TEST_F(ImageLibraryTest, RunImageOcrOnATextItemFindsNoImageAndStoresNothing) {
  const auto id = insert_item("text", "hello", "2026-01-01T00:00:00.000Z");
  const auto answer = run_image_ocr(repo(), ocr_, id);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "OCR対象の画像が見つかりませんでした");
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_search_index"), 0);
  // The refusal comes before recognition: the engine's log stays empty.
  EXPECT_TRUE(ocr_.calls().empty());
}

TEST_F(ImageLibraryTest, AnUnreadableFileIsStoredAsAFailureAndAnsweredInTheResult) {
  // The row has a proper managed name but no file. That is treated as a failed OCR, stored and
  // returned in the result, rather than as an image that cannot be found.
  const auto id = history_image({.write_file = false});
  const auto answer = run_image_ocr(repo(), ocr_, id);  // the sim's default: the file cannot be read
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->text, std::nullopt);
  EXPECT_EQ(answer->error_message, "OCR対象の画像を読み込めませんでした");
  EXPECT_EQ(answer->item.ocr_status, "failed");
  EXPECT_EQ(ocr_columns(id), "NULL|failed|OCR対象の画像を読み込めませんでした");
  EXPECT_EQ(index_row("history", id), "NULL|failed|OCR対象の画像を読み込めませんでした");
  EXPECT_NE(one("SELECT indexed_at FROM image_search_index"), "");
}

TEST_F(ImageLibraryTest, NoTextIsASuccessWithAnEmptyTextAndABlankIndexText) {
  const auto id = history_image();
  // Scripting an empty string means the engine succeeded and saw no text, unlike the unscripted
  // default, which is an error.
  ocr_.script(history_file(id), std::string());
  const auto answer = run_image_ocr(repo(), ocr_, id);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "");
  EXPECT_EQ(answer->error_message, std::nullopt);
  EXPECT_EQ(ocr_columns(id), "|ready|NULL");
  // The index turns the empty text into NULL while the item keeps the empty string, so the two
  // places disagree by design here.
  EXPECT_EQ(index_row("history", id), "NULL|completed|NULL");
  const auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].status, "completed");
  // The index holds no text, so the record falls back to the item's empty one.
  EXPECT_EQ(listed[0].ocr_text, "");
}

TEST_F(ImageLibraryTest, AFailureAfterASuccessKeepsTheTextAndALaterSuccessReplacesIt) {
  const auto id = history_image();
  ocr_.script(history_file(id), std::string("  Invoice 42 \n"));
  ASSERT_EQ(run_image_ocr(repo(), ocr_, id)->text, "  Invoice 42 \n");  // untrimmed
  const std::string first_indexed = one("SELECT indexed_at FROM image_search_index");

  // Time must move before the second run; otherwise an indexed_at rewritten by the failure would
  // look the same as one left alone.
  clock_.advance_ms(5000);
  ocr_.script(history_file(id), std::unexpected(platform::ImageOcrError::RecognitionFailed));
  ASSERT_TRUE(run_image_ocr(repo(), ocr_, id).has_value());
  EXPECT_EQ(ocr_columns(id), "  Invoice 42 \n|failed|OCRに失敗しました");
  EXPECT_EQ(index_row("history", id), "  Invoice 42 \n|failed|OCRに失敗しました");
  // A failure keeps the old text, so it keeps the time that text was indexed as well.
  EXPECT_EQ(one("SELECT indexed_at FROM image_search_index"), first_indexed);

  clock_.advance_ms(5000);
  ocr_.script(history_file(id), std::string("Receipt"));
  ASSERT_TRUE(run_image_ocr(repo(), ocr_, id).has_value());
  // The new success replaces the text and also clears the earlier error, here back to NULL.
  EXPECT_EQ(ocr_columns(id), "Receipt|ready|NULL");
  EXPECT_EQ(index_row("history", id), "Receipt|completed|NULL");
  EXPECT_NE(one("SELECT indexed_at FROM image_search_index"), first_indexed);
}

TEST_F(ImageLibraryTest, ALongFailureMessageIsStoredAsItsFirst240Characters) {
  const auto id = history_image();
  // The message is 300 characters long, so 60 must be dropped, and the item and the index have to
  // cut it at the same place.
  const std::string message = letters(300);
  ASSERT_TRUE(store_history_image_ocr_failure(repo(), id, message).has_value());
  EXPECT_EQ(one("SELECT ocr_error FROM clipboard_items WHERE id = " + std::to_string(id)), letters(240));
  EXPECT_EQ(one("SELECT error FROM image_search_index"), letters(240));
}

TEST_F(ImageLibraryTest, OnlyAManagedRegularFileIsEverHandedToTheEngine) {
  // This name lacks the prefix and the 64 hex digits of a managed name, so no path comes back for
  // it.
  const auto plain = insert_item("image", "", "2026-01-01T00:00:00.000Z", std::nullopt, std::string("abc.png"));
  EXPECT_EQ(read_history_image_file_path(repo(), plain).value(), std::nullopt);

  const auto linked = history_image({.write_file = false});
  fs::create_directories(images_dir());
  // The link stands under a managed name, so it is refused for being a link and not for how it is
  // called.
  fs::create_symlink("/etc/hostname", history_file(linked));
  EXPECT_EQ(read_history_image_file_path(repo(), linked).value(), std::nullopt);
  const auto folder = history_image({.write_file = false});
  // A folder under a managed name is the third case: the name fits, but it is not a regular file.
  fs::create_directories(history_file(folder));
  EXPECT_EQ(read_history_image_file_path(repo(), folder).value(), std::nullopt);
  // Unlike a missing file, which ends as a stored failure, a link gives the error for an image
  // that was not found.
  EXPECT_EQ(run_image_ocr(repo(), ocr_, linked).error(), "OCR対象の画像が見つかりませんでした");
  EXPECT_TRUE(ocr_.calls().empty());
}

// ---- OCR of a library image ----

TEST_F(ImageLibraryTest, LibraryOcrWithOcrSearchOffChangesNothing) {
  set_setting("image_search_ocr_search_enabled", "false");
  const auto id = history_image();
  const auto answer = run_library_image_ocr(repo(), settings_, ocr_, "history", id);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error_message, "OCR検索は設定で無効です");
  // Even with OCR switched off the answer carries the image's record, so a caller can show the
  // item beside the message.
  EXPECT_EQ(answer->item.item_id, id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_search_index"), 0);
  EXPECT_EQ(ocr_columns(id), "NULL|NULL|NULL");
  EXPECT_TRUE(ocr_.calls().empty());
}

TEST_F(ImageLibraryTest, APrivateApplicationsImageIsSkippedUnlessTheExclusionIsOff) {
  const auto id = history_image({.label = std::string("Vault"), .is_private = true});
  // The engine is ready to return a text, so the empty call log below proves that the file was not
  // handed over.
  ocr_.script(history_file(id), std::string("secret"));
  const auto skipped = run_library_image_ocr(repo(), settings_, ocr_, "history", id);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->error_message, "プライベート指定アプリの画像はOCR対象から除外しました");
  EXPECT_EQ(skipped->item.status, "skipped_private");
  EXPECT_EQ(ocr_columns(id), "NULL|skipped_private|プライベート指定アプリの画像はOCR対象から除外しました");
  EXPECT_EQ(index_row("history", id), "NULL|skipped_private|プライベート指定アプリの画像はOCR対象から除外しました");
  EXPECT_TRUE(ocr_.calls().empty());

  // The skip stored a moment ago does not stick: once the exclusion is off, the same image is read
  // and its status becomes completed.
  set_setting("image_search_exclude_private_apps", "false");
  const auto read = run_library_image_ocr(repo(), settings_, ocr_, "history", id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "secret");
  EXPECT_EQ(read->item.status, "completed");
}

TEST_F(ImageLibraryTest, LibraryOcrOfASavedImageNeverTouchesTheHistory) {
  const auto history = history_image();
  const auto saved = saved_image("saved:1", "2026-01-01T00:00:00.000Z");
  // The source is given in capitals and with spaces around it, and still resolves to "saved", the
  // form the answer carries. The path is needed first because the engine is scripted by file.
  const auto path = resolve_library_image_file_path(repo(), " SAVED ", saved).value();
  ASSERT_TRUE(path.has_value());
  ocr_.script(*path, std::string("board text"));
  const auto answer = run_library_image_ocr(repo(), settings_, ocr_, " SAVED ", saved);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->item.source_type, "saved");
  EXPECT_EQ(answer->text, "board text");
  EXPECT_EQ(index_row("saved", saved), "board text|completed|NULL");
  // The history image may well have the same id as the saved one, so its untouched columns show
  // that the source decided which row was written.
  EXPECT_EQ(ocr_columns(history), "NULL|NULL|NULL");
}

TEST_F(ImageLibraryTest, LibraryOcrFindsOnlyTheNewest300ImagesOfTheSource) {
  // The oldest image is an hour behind the clock and the next 300 are at or after it, a
  // millisecond apart. That puts it in place 301, just beyond the 300 that are searched.
  const auto oldest = history_image({.at = core::format_rfc3339_ms(kNow - 3'600'000)});
  for (int i = 0; i < 300; ++i) history_image({.at = core::format_rfc3339_ms(kNow + i)});
  EXPECT_EQ(run_library_image_ocr(repo(), settings_, ocr_, "history", oldest).error(), "画像が見つかりませんでした");
  // The reader works on the open connection itself, so the test holds the repository's lock around
  // the call.
  auto guard = repo().lock();
  EXPECT_EQ(read_image_search_item(**guard, images_dir(), repo().collection_images_dir(), "history", oldest).value(),
            std::nullopt);
}

// ---- copy and save of the stored text ----

TEST_F(ImageLibraryTest, CopyAndSaveNeedStoredTextThatIsNotBlank) {
  // No OCR has run on this image yet, so there is nothing to copy or save.
  const auto never = history_image();
  EXPECT_EQ(save_image_ocr_text_as_history(repo(), never).error(), "保存できるOCRテキストがありません");
  EXPECT_EQ(copy_image_ocr_text(repo(), clipboard_, never).error(), "コピーできるOCRテキストがありません");

  // Text made of spaces, a newline and a tab is stored, but copying treats it like no text.
  ASSERT_TRUE(store_history_image_ocr_text(repo(), never, " \n\t ").has_value());
  EXPECT_EQ(copy_image_ocr_text(repo(), clipboard_, never).error(), "コピーできるOCRテキストがありません");

  ASSERT_TRUE(store_history_image_ocr_text(repo(), never, "  total 12  ").has_value());
  ASSERT_TRUE(copy_image_ocr_text(repo(), clipboard_, never).has_value());
  const auto contents = clipboard_.contents();
  ASSERT_TRUE(contents.contains(platform::Fmt::CF_UNICODETEXT));
  // The blank check does not trim what is copied: the spaces on both sides reach the clipboard.
  EXPECT_EQ(contents.at(platform::Fmt::CF_UNICODETEXT), core::unicode_text_block("  total 12  "));
  // Two refused copies and one good one leave the count at 1, so a refusal is not counted as a use
  // of the image.
  EXPECT_EQ(count("SELECT copy_count FROM clipboard_usage_stats WHERE item_id = " + std::to_string(never)), 1);

  const auto saved = save_image_ocr_text_as_history(repo(), never);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->saved);
  // Saving adds a separate text item with the same untrimmed content.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'text' AND content = '  total 12  '"), 1);
}

TEST_F(ImageLibraryTest, StoringTextOnATextItemIsNotFoundAndChangesNothing) {
  const auto id = insert_item("text", "hello", "2026-01-01T00:00:00.000Z");
  const auto stored = store_history_image_ocr_text(repo(), id, "x");
  ASSERT_FALSE(stored.has_value());
  // The id exists but belongs to a text item, which counts as not found, and the index must not
  // gain a row from the attempt.
  EXPECT_EQ(stored.error().kind(), storage::ClipboardRepositoryError::Kind::NotFound);
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_search_index"), 0);
}

// ---- metadata ----

TEST_F(ImageLibraryTest, SavedMetadataIsCollapsedCutAndItsTagsNormalised) {
  const auto id = history_image();
  SaveImageSearchMetadataRequest request{.source_type = "history", .item_id = id};
  // The outer spaces go before the cut, so the 120 characters kept are the first 120 letters and
  // not two spaces and 118 letters.
  request.manual_title = "  " + letters(130) + "  ";
  // The newline and the double space each become a single space, leaving the note on one line.
  request.manual_note = "first line\nsecond  line";
  // The tags match once case and outer spaces are ignored, and the first spelling, Tokyo, is the
  // one stored.
  request.manual_tags = {"Tokyo", "tokyo", "TOKYO "};
  const auto saved = save_image_search_metadata(repo(), request);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->manual_title, letters(120));
  EXPECT_EQ(saved->manual_note, "first line second line");
  EXPECT_EQ(saved->manual_tags, std::vector<std::string>{"Tokyo"});
  // No OCR has run, yet saving metadata creates an index row with the status completed and an
  // empty list for the AI tags.
  EXPECT_EQ(one("SELECT manual_tags_json || ai_tags_json || status FROM image_search_index"), "[\"Tokyo\"][]completed");

  // A save with only the image clears the rest.
  ASSERT_TRUE(save_image_search_metadata(repo(), {.source_type = "history", .item_id = id}).has_value());
  // A save replaces the whole set of fields, so a caller that wants to keep the old title has to
  // send it again.
  EXPECT_EQ(one("SELECT coalesce(manual_title, 'NULL') || manual_tags_json FROM image_search_index"), "NULL[]");
}

TEST_F(ImageLibraryTest, SavingMetadataKeepsAFailedOcrVisibleAndAMissingImageIsNotFound) {
  const auto id = history_image();
  // The failure is stored first, so the save has to update an existing index row. Its status stays
  // failed, where a fresh row would be given completed.
  ASSERT_TRUE(store_history_image_ocr_failure(repo(), id, "OCRに失敗しました").has_value());
  SaveImageSearchMetadataRequest request{.source_type = "history", .item_id = id};
  request.ai_title = "Draw";
  EXPECT_EQ(save_image_search_metadata(repo(), request)->status, "failed");
  EXPECT_EQ(save_image_search_metadata(repo(), {.source_type = "saved", .item_id = id}).error(),
            "履歴が見つかりませんでした");
}

TEST_F(ImageLibraryTest, DeletesRemoveIndexRowsAndClearTheHistoryOcrColumns) {
  EXPECT_EQ(delete_all_image_search_metadata(repo()).value(), 0u);
  const auto history = history_image();
  ASSERT_TRUE(store_history_image_ocr_text(repo(), history, "text").has_value());
  // Removing the index row by hand leaves the text on the item alone, a state in which the two
  // places have parted.
  raw_.exec("DELETE FROM image_search_index").value();
  // The result counts index rows, so it is 0, yet the item's OCR columns are still cleared.
  EXPECT_EQ(delete_all_image_search_metadata(repo()).value(), 0u);
  EXPECT_EQ(ocr_columns(history), "NULL|NULL|NULL");

  const auto saved = saved_image("saved:2", "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(save_image_search_metadata(repo(), {.source_type = "saved", .item_id = saved}).has_value());
  ASSERT_TRUE(store_history_image_ocr_text(repo(), history, "again").has_value());
  EXPECT_TRUE(delete_image_search_metadata(repo(), " Saved ", saved).value());
  EXPECT_EQ(index_row("saved", saved), "<no row>");
  // Deleting the saved image's row leaves the history text in place, even though both were stored
  // just before.
  EXPECT_EQ(ocr_columns(history), "again|ready|NULL");
  // A source that is not recognised is treated as history, so this call removes the history row
  // and clears its columns. The next call finds no index row and answers false.
  EXPECT_TRUE(delete_image_search_metadata(repo(), "anything", history).value());
  EXPECT_FALSE(delete_image_search_metadata(repo(), "history", history).value());
  EXPECT_EQ(ocr_columns(history), "NULL|NULL|NULL");
}

// ---- the draft ----

TEST_F(ImageLibraryTest, TheDraftComesFromLabelSizeOrTheFixedTexts) {
  // The three images stand for the steps of the fallback: one has a label, one has a size without
  // a label, and one has neither.
  const auto drawn = history_image({.label = std::string("Draw"), .width = 1920, .height = 1080});
  const auto saved = saved_image("saved:3", "2026-01-01T00:00:00.000Z", "", "", "[]", 800, 600);
  const auto unsized = history_image({.width = std::nullopt, .height = std::nullopt});

  const auto draw = generate_image_search_ai_draft(repo(), "history", drawn);
  ASSERT_TRUE(draw.has_value());
  // The application label takes precedence over the size for the title and also becomes the tag;
  // the size still appears in the summary.
  EXPECT_EQ(draw->title, "Draw");
  EXPECT_EQ(draw->summary, "1920x1080px の画像。必要に応じて内容を編集してください。");
  EXPECT_EQ(draw->tags, std::vector<std::string>{"Draw"});
  EXPECT_EQ(core::dump_json(to_json_value(*draw)),
            "{\"title\":\"Draw\",\"summary\":\"1920x1080px の画像。必要に応じて内容を編集してください。\","
            "\"tags\":[\"Draw\"],\"modelVersion\":\"local-metadata-draft-v1\",\"externalSending\":false}");

  const auto board = generate_image_search_ai_draft(repo(), "saved", saved);
  // Without a label the title is made from 800 and 600, and the tag falls back to the general
  // "image".
  EXPECT_EQ(board->title, "800x600 の画像");
  EXPECT_EQ(board->tags, std::vector<std::string>{"image"});

  const auto none = generate_image_search_ai_draft(repo(), "history", unsized);
  // With neither label nor size, a fixed title is used and the summary says the size is unknown.
  EXPECT_EQ(none->title, "検索用画像メモ");
  EXPECT_TRUE(none->summary.starts_with("サイズ不明"));
  EXPECT_EQ(generate_image_search_ai_draft(repo(), "history", 9999).error(), "画像が見つかりませんでした");
}

TEST(ImageDraft, TextTagsAndLimits) {
  ImageSearchItem image;
  // The summary takes the first 140 of the 300 characters and puts them after its fixed opening.
  image.ocr_text = letters(300);
  image.manual_tags = {"OCR", "receipt"};
  const auto from_text = draft_for_image(image);
  EXPECT_EQ(from_text.summary, "画像内テキストまたはメモから作成した検索用説明: " + letters(140));
  // The manual tags come back in their own order, and OCR appears once although the image also has
  // recognised text.
  EXPECT_EQ(from_text.tags, (std::vector<std::string>{"OCR", "receipt"}));

  // An OCR text that is set but empty hides the note: the summary is built from the size, 10x20,
  // and not from "a note".
  image.ocr_text = "";
  image.manual_note = "a note";
  image.manual_tags.clear();
  image.image_width = 10;
  image.image_height = 20;
  const auto empty_ocr = draft_for_image(image);
  EXPECT_EQ(empty_ocr.summary, "10x20px の画像。必要に応じて内容を編集してください。");
  EXPECT_EQ(empty_ocr.tags, std::vector<std::string>{"image"});

  // Twelve manual tags are passed through whole, and neither the label Paint nor the recognised
  // text adds another.
  for (int i = 0; i < 12; ++i) image.manual_tags.push_back("t" + std::to_string(i));
  image.source_app_label = "Paint";
  image.ocr_text = "words";
  // The manual title is preferred to the label and cut from 150 to 120 characters.
  image.manual_title = letters(150);
  const auto full = draft_for_image(image);
  EXPECT_EQ(full.tags, image.manual_tags);
  EXPECT_EQ(full.title, letters(120));
}

}  // namespace
}  // namespace marlovent::imagelib
