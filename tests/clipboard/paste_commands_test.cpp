// The paste commands through the dispatcher, over real services on the sim
// desktop: what they answer, what they count and what the target receives.
#include <gtest/gtest.h>

#include "clipboard/paste_fakes.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "history/save_pipelines.h"
#include "core/utf16.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

using platform::Fmt;

// Sends the paste commands by name through a real dispatcher and compares the answer's text with
// what the database counted and what the sim editor's field received. The fixture captures the
// editor as the paste target while it is in front, but leaves the program's windows out of the
// registry, so a test calls register_windows before a paste that should get as far as the
// clipboard. Usage counts are read over a separate database connection, not through the services
// under test.
constexpr std::string_view kPasteByHand = "コピーしました。貼り付け先を選んでCtrl+Vしてください。";

class PasteCommands : public testing::Test {
 protected:
  PasteCommands() {
    auto services = shell::open_app_services(dir_.path(), desk_.desktop.platform());
    if (!services) {
      // A fatal gtest assertion cannot be used in a constructor, so the error is reported here and
      // abort stops the run before the empty result is dereferenced.
      ADD_FAILURE() << services.error();
      std::abort();
    }
    services_ = std::move(*services);
    dispatcher_.emplace(build_command_table(desk_.desktop.platform()), services_.registry);
    // Must run while PasteDesk still has the editor in front: a capture with our own window in
    // front would leave the target empty.
    services_.paste_target->capture(*app_windows_);
  }
  void register_windows() {
    services_.registry->manage(std::static_pointer_cast<clipboard::AppWindows>(app_windows_));
  }

  // Returns the recorded answer, or a failed "unanswered" one if the command had not replied by
  // the time dispatch_command returned. The answer is read through its own pointer because the
  // call itself has been moved away.
  test_support::Answer call(const std::string& name, core::Json args) {
    auto recorded = test_support::make_call(name, std::move(args), std::make_shared<test_support::RecordingApp>());
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call)));
    if (!recorded.answer->has_value()) return {false, "unanswered"};
    return **recorded.answer;
  }
  // Takes the highest id as the row just saved, which is why the outcome has to be Saved first.
  std::int64_t id_of_text(std::string_view text) {
    EXPECT_EQ(history::save_plain_text(*services_.repository, text), history::SaveOutcome::Saved);
    return test_support::scalar(raw_, "SELECT MAX(id) FROM clipboard_items");
  }
  // An item without a row in the stats table gives NULL from the inner SELECT, and COALESCE turns
  // that into 0.
  std::int64_t paste_count(std::int64_t id) {
    return test_support::scalar(
        raw_, "SELECT COALESCE((SELECT paste_count FROM clipboard_usage_stats WHERE item_id = " + std::to_string(id) +
                  "), 0)");
  }
  platform::sim::SimWindows& windows() { return desk_.desktop.windows(); }
  std::string clipboard_text() {
    return core::unicode_text_of_block(desk_.desktop.clipboard().contents().at(Fmt::CF_UNICODETEXT));
  }

  // Declared first so that it is destroyed last, after services_ and raw_, which work on the files
  // in it.
  test_support::TempDir dir_;
  test_support::PasteDesk desk_;
  std::shared_ptr<test_support::FakeAppWindows> app_windows_ =
      std::make_shared<test_support::FakeAppWindows>(desk_.desktop.windows(), desk_.main);
  shell::AppServices services_;
  std::optional<Dispatcher> dispatcher_;
  // As a member initialiser this runs before the constructor body, so the raw connection is opened
  // before the services are.
  storage::Connection raw_ = test_support::open_raw(dir_ / shell::kDatabaseFileName);
};

TEST_F(PasteCommands, PastingAHistoryItemTypesItIntoTheTargetAndCountsOnePaste) {
  register_windows();
  const auto id = id_of_text("from the history");
  // Puts our window over the editor, so the paste has to bring the target back itself.
  windows().activate(desk_.main);
  const auto answer = call("paste_clipboard_item", {{"id", id}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(windows().text(desk_.editor_field), "from the history");
  EXPECT_EQ(paste_count(id), 1);

  // The id was the highest in the table, so id + 1 names no item.
  const auto missing = call("paste_clipboard_item", {{"id", id + 1}});
  EXPECT_EQ(missing.text, "履歴が見つかりませんでした");
}

TEST_F(PasteCommands, AnUnrestorableTargetAnswersThePasteByHandTextAndCountsNothing) {
  register_windows();
  const auto id = id_of_text("by hand");
  windows().activate(desk_.main);
  windows().refuse_foreground(true);
  const auto answer = call("paste_clipboard_item", {{"id", id}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, kPasteByHand);
  EXPECT_EQ(clipboard_text(), "by hand");
  EXPECT_EQ(paste_count(id), 0);

  const auto plain = call("paste_plain_text_content", {{"content", ""}});
  EXPECT_EQ(plain.text, kPasteByHand) << "the empty text reaches the paste";
}

TEST_F(PasteCommands, ABoardItemPasteAnswersTheItemWithItsUseCounted) {
  register_windows();
  // Written past the services, straight into the table. The SELECT takes the board with the lowest
  // id, so it relies on a board being there once the services are open.
  test_support::exec_or_fail(raw_,
                             "INSERT INTO collection_items (board_id, title, item_kind, content, content_hash, "
                             "created_at, updated_at) SELECT MIN(id), 'saved', 'text', 'board text', 'h1', "
                             "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM collection_boards");
  const auto id = test_support::scalar(raw_, "SELECT MAX(id) FROM collection_items");
  const auto answer = call("paste_collection_item", {{"id", id}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(core::parse_json(answer.text).value()["useCount"], 1);
  EXPECT_EQ(windows().text(desk_.editor_field), "board text");

  // With its target gone the second paste fails, and the count stays at 1 instead of going to 2.
  windows().close_window(desk_.editor);
  EXPECT_EQ(call("paste_collection_item", {{"id", id}}).text, kPasteByHand);
  EXPECT_EQ(test_support::scalar(raw_, "SELECT use_count FROM collection_items"), 1);
}

TEST_F(PasteCommands, WithoutTheProgramsWindowsAPasteFailsBeforeTouchingTheClipboard) {
  // Marks the clipboard, so that a paste which wrote before looking for the windows would show.
  desk_.desktop.clipboard().external_write({{Fmt::CF_UNICODETEXT, core::unicode_text_block("untouched")}});
  EXPECT_EQ(call("paste_plain_text_content", {{"content", "x"}}).text, "履歴を貼り付けできませんでした");
  EXPECT_EQ(call("paste_clipboard_item", {{"id", id_of_text("y")}}).text, "履歴を貼り付けできませんでした");
  EXPECT_EQ(clipboard_text(), "untouched");
  EXPECT_TRUE(desk_.desktop.input().batches().empty());
}

}  // namespace
}  // namespace marlovent::commands
