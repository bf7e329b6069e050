// The nine image library commands as a script meets them: each call in its
// own marlovent-invoke process over a real data folder (the build's OCR
// engine reads the files), what it stored read back from the database.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "history/store_fixture.h"
#include "platform/file_ocr.h"
#include "support/process.h"

namespace marlovent::imagelib {
namespace {

namespace fs = std::filesystem;

// Drives the image library through a separate command-line process per call, then compares the
// JSON answer with the rows that call left in the database. Tests insert image rows straight
// through SQL and may copy a fixture picture to the managed file name; invoke then runs a command
// against the same data folder. Nothing but that folder carries over between calls, so what a
// later call sees is what an earlier one stored. Texts are compared in two places, the clipboard
// item's own OCR columns and the search index row, because the two differ for blank results.
const fs::path kFixtures = fs::path(MARLOVENT_TEST_FIXTURES) / "ocr";

class ImageLibraryInvokeTest : public test_support::StoreTest {
 protected:
  struct Answer {
    bool ok = false;
    core::Json value;
  };
  // Turns a finished process into an answer: exit code 0 means the output is parsed as JSON, and
  // another code means a refusal. The refusal text is wrapped as a JSON string, so tests can
  // compare value with a plain string in both cases.
  Answer invoke(const std::string& name, const std::string& args) {
    const auto result = test_support::run_process({MARLOVENT_INVOKE_PATH, dir_.path().string(), name, args});
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // A refusal is printed as its bare text.
    if (result.exit_code != 0) return {false, core::Json(out)};
    auto parsed = core::parse_json(out);
    // Output that does not parse fails the test here but still returns, with a null value, so
    // later checks in the test may fail as well.
    EXPECT_TRUE(parsed.has_value()) << name << ": " << result.out << result.err;
    return {true, parsed ? *parsed : core::Json()};
  }
  // A missing row reads as a marker text, which keeps it apart from a row whose value is empty.
  std::string one(const std::string& sql) {
    const auto got = query(sql);
    return got.empty() ? "<no row>" : got.front();
  }
  // A history image whose managed file is a copy of `fixture` (none: no file).
  std::int64_t image(const char* fixture, std::string_view name_digit, bool is_private = false) {
    // One character in name_digit completes 64 hex digits after the prefix, for example 63 times c
    // and then 1. The name also serves as the content hash, so images in one test need different
    // digits.
    const std::string name = "image_" + std::string(63, 'c') + std::string(name_digit) + ".png";
    auto statement = raw_.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_width, image_height, "
        "created_at, last_copied_at, source_app_label, source_app_private) VALUES ('', ?1, 'image', ?2, 1920, 1080, "
        "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', 'Draw', ?3)");
    EXPECT_TRUE(statement->bind_all(name, name, is_private ? 1 : 0).has_value());
    EXPECT_TRUE(statement->run().has_value());
    if (fixture != nullptr) {
      fs::create_directories(images_dir());
      fs::copy_file(kFixtures / fixture, images_dir() / name);
    }
    return raw_.last_insert_rowid();
  }
  static std::string id_args(std::int64_t id) { return "{\"id\":" + std::to_string(id) + "}"; }
  static std::string library_args(std::string_view source, std::int64_t id) {
    return "{\"sourceType\":\"" + std::string(source) + "\",\"itemId\":" + std::to_string(id) + "}";
  }
  // In SQL, joining a NULL with || makes the whole result NULL, so coalesce spells it out. That
  // lets a test tell an empty text, "|ready", from a text not stored, "NULL|ready".
  std::string ocr_row(std::int64_t id) {
    return one("SELECT coalesce(ocr_text, 'NULL') || '|' || coalesce(ocr_status, 'NULL') FROM clipboard_items "
               "WHERE id = " + std::to_string(id));
  }
  // Looks up by item id without the source type, which is enough while a test indexes history
  // images alone.
  std::string index_row(std::int64_t id) {
    return one("SELECT coalesce(ocr_text, 'NULL') || '|' || status FROM image_search_index WHERE item_id = " +
               std::to_string(id));
  }
  static bool engine_reads_files() { return platform::file_ocr_available(); }
};

TEST_F(ImageLibraryInvokeTest, RunImageOcrAnswersAndStoresAsAScriptSeesIt) {
  const auto text = insert_item("text", "hello", "2026-01-01T00:00:00.000Z");
  const auto not_image = invoke("run_image_ocr", id_args(text));
  EXPECT_FALSE(not_image.ok);
  EXPECT_EQ(not_image.value, "OCR対象の画像が見つかりませんでした");
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_search_index"), 0);

  // The row exists but its file does not, so the call succeeds and carries the failure inside its
  // result.
  const auto deleted = image(nullptr, "1");
  const auto failed = invoke("run_image_ocr", id_args(deleted));
  ASSERT_TRUE(failed.ok) << failed.value;
  EXPECT_EQ(failed.value["text"], nullptr);
  // Skipping leaves the test at this point. The checks above hold with or without an engine; those
  // below need one that reads files.
  if (!engine_reads_files()) GTEST_SKIP() << "this build has no OCR engine";
  EXPECT_EQ(failed.value["errorMessage"], "OCR対象の画像を読み込めませんでした");
  EXPECT_EQ(failed.value["item"]["ocrStatus"], "failed");

  const auto blank = image("blank.png", "2");
  const auto empty = invoke("run_image_ocr", id_args(blank));
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(empty.value["text"], "");
  // A picture without text stores an empty string on the item but NULL in the index, and both
  // count as finished.
  EXPECT_EQ(ocr_row(blank), "|ready");
  EXPECT_EQ(index_row(blank), "NULL|completed");

  const auto english = image("english.png", "3");
  const auto read = invoke("run_image_ocr", id_args(english));
  ASSERT_TRUE(read.ok) << read.value;
  const std::string recognised = read.value["text"].get<std::string>();
  EXPECT_NE(recognised.find("Invoice"), std::string::npos);
  // Removing the file after a good read makes the next run fail. The recognised text must survive
  // that failure, with just the status changing to failed in both places.
  fs::remove(images_dir() / one("SELECT image_file_name FROM clipboard_items WHERE id = " + std::to_string(english)));
  ASSERT_TRUE(invoke("run_image_ocr", id_args(english)).ok);
  EXPECT_EQ(ocr_row(english), recognised + "|failed");
  EXPECT_EQ(index_row(english), recognised + "|failed");

  // The lower-case query finds "Invoice" through the kept text, although the last OCR run of that
  // image failed.
  const auto listed = invoke("list_library_images", "{\"request\":{\"query\":\"invoice\"}}");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_TRUE(listed.value[0]["matchReason"].get<std::string>().starts_with("OCR一致: "));
}

TEST_F(ImageLibraryInvokeTest, LibraryOcrHonoursTheSettings) {
  const auto secret = image("english.png", "4", true);
  ASSERT_TRUE(invoke("save_image_search_ocr_search_enabled", "{\"enabled\":false}").ok);
  const auto off = invoke("run_library_image_ocr", library_args("history", secret));
  ASSERT_TRUE(off.ok) << off.value;
  EXPECT_EQ(off.value["errorMessage"], "OCR検索は設定で無効です");
  // With the setting off, the command answers with a message and leaves the item's OCR columns
  // untouched.
  EXPECT_EQ(ocr_row(secret), "NULL|NULL");

  ASSERT_TRUE(invoke("save_image_search_ocr_search_enabled", "{\"enabled\":true}").ok);
  const auto skipped = invoke("run_library_image_ocr", library_args("history", secret));
  ASSERT_TRUE(skipped.ok) << skipped.value;
  EXPECT_EQ(skipped.value["item"]["status"], "skipped_private");
  EXPECT_EQ(ocr_row(secret), "NULL|skipped_private");
  EXPECT_EQ(index_row(secret), "NULL|skipped_private");
  // The same id under the other source finds nothing: the source type is part of an image's
  // identity.
  EXPECT_EQ(invoke("run_library_image_ocr", library_args("saved", secret)).value, "画像が見つかりませんでした");
}

TEST_F(ImageLibraryInvokeTest, MetadataCopyDraftAndDeletes) {
  // Metadata and drafts work from the row, so this image needs no file.
  const auto id = image(nullptr, "5");
  EXPECT_EQ(invoke("copy_image_ocr_text", id_args(id)).value, "コピーできるOCRテキストがありません");
  const auto cleared = invoke("delete_all_image_search_metadata", "{}");
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.value, core::parse_json("{\"deletedRows\":0}").value());

  const std::string title(130, 't');
  const auto saved = invoke("save_image_search_metadata",
                            "{\"request\":{\"sourceType\":\"history\",\"itemId\":" + std::to_string(id) +
                                ",\"manualTitle\":\"" + title + "\",\"manualTags\":[\"Tokyo\",\"tokyo\",\"TOKYO \"]}}");
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value["manualTitle"], std::string(120, 't'));
  // The three spellings differ in case or a trailing space and collapse into one tag, kept as
  // first written.
  EXPECT_EQ(one("SELECT manual_tags_json FROM image_search_index"), "[\"Tokyo\"]");
  const auto refused = invoke("save_image_search_metadata", "{\"request\":{\"itemId\":1}}");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("missing field `sourceType`"), std::string::npos);

  const auto draft = invoke("generate_image_search_ai_draft", library_args("history", id));
  ASSERT_TRUE(draft.ok) << draft.value;
  // The saved manual title, already cut from 130 to 120 characters, wins over the application
  // label "Draw". The summary falls back to the size because the image has no text.
  EXPECT_EQ(draft.value["title"], std::string(120, 't'));
  EXPECT_EQ(draft.value["summary"], "1920x1080px の画像。必要に応じて内容を編集してください。");

  const auto one_deleted = invoke("delete_image_search_metadata", library_args("history", id));
  EXPECT_EQ(one_deleted.value, core::parse_json("{\"deleted\":true}").value());
  EXPECT_EQ(invoke("delete_image_search_metadata", library_args("history", id)).value,
            core::parse_json("{\"deleted\":false}").value());
}

}  // namespace
}  // namespace marlovent::imagelib
