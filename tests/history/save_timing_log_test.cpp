// The outcome words the pipelines log. The log is read once per process, so
// these run in the process the test build starts with MARLOVENT_PERF=1.
#include <gtest/gtest.h>

#include "core/perf_log.h"
#include "history/item_detail.h"
#include "history/item_reader.h"
#include "history/save_pipelines.h"
#include "history/store_fixture.h"

namespace marlovent::history {
namespace {

// The store is opened in the base constructor, so it already exists when SetUp decides whether to
// skip. Comparisons use only what follows the elapsed time, because the duration changes from run
// to run.
class SaveTimingLogTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    if (!core::perf_enabled()) GTEST_SKIP() << "the timing log is off (set MARLOVENT_PERF=1 to check it)";
  }

  // Capture has to begin before the action and end after it. GoogleTest allows one stderr capturer
  // at a time, so calls to this must not be nested.
  template <class Action>
  std::string logged(Action action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
  }

  // The fields of the first line of `operation`, as "key=value ..." after the elapsed time.
  static std::string fields(const std::string& log, std::string_view operation) {
    // The space after the name keeps a search for save_text from stopping at a longer name that
    // starts the same way.
    const std::string marker = "operation=" + std::string(operation) + " elapsed_ms=";
    const auto at = log.find(marker);
    if (at == std::string::npos) return "(no line)";
    // If the log ends without a newline, end is npos and the oversized length makes substr take
    // the rest.
    const auto end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    // Searching from marker.size() skips the space inside the marker. For "operation=save_text
    // elapsed_ms=3 outcome=saved" it finds the space after 3, leaving "outcome=saved".
    const auto space = line.find(' ', marker.size());
    // A line without further fields gives an empty string, which stays distinct from "(no line)".
    return space == std::string::npos ? std::string() : line.substr(space + 1);
  }
};

TEST_F(SaveTimingLogTest, TextOutcomesAreLogged) {
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"chat","appLabel":"Chat","behavior":"ignore","prioritize":false,"defaultFilter":"all"}])");
  const auto save = [&](std::string text, std::optional<std::string> source = std::nullopt) {
    return logged([&] { (void)save_text(repo(), text, source, "2026-01-01T00:00:00.000Z"); });
  };
  EXPECT_EQ(fields(save(" "), "save_text"), "outcome=ignored_empty");
  // Text of 50,001 letters is logged with the same word as blank text, so the log alone cannot
  // tell the two apart.
  EXPECT_EQ(fields(save(test_support::letters(50'001)), "save_text"), "outcome=ignored_empty");
  EXPECT_EQ(fields(save("x", std::string("chat")), "save_text"), "outcome=ignored_app_profile");
  EXPECT_EQ(fields(save("Authorization: Bearer a"), "save_text"), "outcome=ignored_privacy");
  // One save writes two lines, its own outcome and the retention pass, so the captured log is kept
  // and searched twice.
  const std::string saved = save("hello");
  EXPECT_EQ(fields(saved, "save_text"), "outcome=saved");
  EXPECT_EQ(fields(saved, "enforce_retention_limit"), "limit=1000 image_candidate_count=0");
  set_setting("history_retention_limit", "unlimited");
  EXPECT_EQ(fields(save("again"), "enforce_retention_limit"), "skipped=unlimited");
}

TEST_F(SaveTimingLogTest, ImageOutcomesCarryTheirCounts) {
  const auto save = [&](std::uint64_t w, std::uint64_t h, std::string rgba) {
    return logged([&] { (void)save_image(repo(), w, h, rgba, std::nullopt, "2026-01-01T00:00:00.000Z"); });
  };
  EXPECT_EQ(fields(save(0, 4, ""), "save_image"), "outcome=ignored_size pixel_count=0");
  EXPECT_EQ(fields(save(5000, 4001, ""), "save_image"), "outcome=ignored_size pixel_count=20005000");
  // The product would be 2^80. The count stops at 2^64 - 1, where wrapping arithmetic would have
  // given 0 and hidden the size.
  EXPECT_EQ(fields(save(std::uint64_t{1} << 40, std::uint64_t{1} << 40, ""), "save_image"),
            "outcome=ignored_size pixel_count=18446744073709551615");
  // Four pixels at four bytes each need exactly 16 bytes.
  const std::string saved = save(2, 2, std::string(16, '\x40'));
  const std::string encode = fields(saved, "image_png_encode");
  // The PNG's size depends on the encoder, so only the prefix is fixed here. The next check then
  // requires save_image to repeat the same fields.
  EXPECT_TRUE(encode.starts_with("pixel_count=4 byte_count=")) << encode;
  EXPECT_EQ(fields(saved, "save_image"), "outcome=saved " + encode);
}

TEST_F(SaveTimingLogTest, RichTextFallsBackOrDefersToTheTextPipeline) {
  const auto save = [&](RichTextClipboardContent content) {
    return logged([&] { (void)save_rich_text(repo(), std::move(content), std::nullopt); });
  };
  // The explicit length keeps the NUL byte; built from the bare literal, the string would be
  // empty.
  const std::string fallback = save({"words", std::string("\0", 1), std::nullopt});
  EXPECT_EQ(fields(fallback, "save_rich_text"), "outcome=fallback_text");
  EXPECT_EQ(fields(fallback, "save_text"), "outcome=saved");
  EXPECT_EQ(fields(save({"words", "<b>w</b>", std::nullopt}), "save_rich_text"),
            "outcome=saved has_html=true has_rtf=false");
  // With the setting off, save_rich_text logs nothing at all, and only the save_text line shows
  // that the words were stored.
  set_setting("rich_text_history_enabled", "0");
  const std::string off = save({"other", "<b>o</b>", std::nullopt});
  EXPECT_EQ(fields(off, "save_rich_text"), "(no line)");
  EXPECT_EQ(fields(off, "save_text"), "outcome=saved");
}

TEST_F(SaveTimingLogTest, FileListOutcomesAreLogged) {
  const auto save = [&](std::vector<std::filesystem::path> paths) {
    return logged([&] { (void)save_file_paths(repo(), paths, std::nullopt); });
  };
  EXPECT_EQ(fields(save({"/a"}), "save_file_paths"), "outcome=ignored_disabled");
  set_setting("file_history_enabled", "true");
  // An empty list and a list holding only a blank path have different outcomes.
  EXPECT_EQ(fields(save({}), "save_file_paths"), "outcome=ignored_empty");
  EXPECT_EQ(fields(save({" "}), "save_file_paths"), "outcome=ignored_invalid");
  EXPECT_EQ(fields(save({"/a", "/b"}), "save_file_paths"), "outcome=saved item_count=2");
}

TEST_F(SaveTimingLogTest, ReadsLogTheirCounts) {
  // The guard lives inside the lambda, so the lock is released before the detail lookup below uses
  // the repository.
  const std::string empty = logged([&] {
    auto guard = repo().lock();
    (void)read_items(**guard, images_dir(), "SELECT " + history_row_columns("", false) + " FROM clipboard_items", {});
  });
  // A read that finds no rows still logs all three lines, with zero counts.
  EXPECT_EQ(fields(empty, "read_items"), "item_count=0 file_item_count=0 rich_text_item_count=0");
  EXPECT_EQ(fields(empty, "file_item_enrichment"), "item_count=0 file_item_count=0 refresh_exists=false");
  EXPECT_EQ(fields(empty, "rich_text_enrichment"), "item_count=0 result_count=0");
  const auto id = insert_item("text", "t", "t");
  EXPECT_EQ(fields(logged([&] { (void)get_clipboard_item_detail(repo(), id); }), "get_clipboard_item_detail"),
            "item_kind=text file_count=0");
}

}  // namespace
}  // namespace marlovent::history
