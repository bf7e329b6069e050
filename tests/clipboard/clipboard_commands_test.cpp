// The copy, image and drag commands through the dispatcher, over real
// services on the sim desktop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_formats.h"
#include "clipboard/drag_out.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "history/save_pipelines.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

using platform::Fmt;
using core::unicode_text_block;
using platform::sim::SimDragOutcome;

// An application with a main loop of its own, as the host has one: drags
// handed to it run there, one at a time.
class LoopApp final : public AppHandle, public clipboard::MainThreadRunner {
 public:
  LoopApp() : thread_([this] { loop(); }) {}
  // The flag is set under the lock so that the loop cannot miss it between testing its condition
  // and going to sleep. Tasks already queued still run before the join returns. The last owner
  // must not let go on the loop thread, since a thread cannot join itself.
  ~LoopApp() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Events are accepted and dropped; the tests that use this application look at the command's
  // answer, not at emitted events.
  bool emit_all(const std::string&, const core::Json&) override { return true; }
  bool emit_to(const std::string&, const std::string&, const core::Json&) override { return true; }
  std::shared_ptr<ChannelSink> channels() override { return nullptr; }
  // Queues the task and returns at once, without waiting for it to run. A caller that needs the
  // result has to wait for it by its own means.
  bool run_on_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
    return true;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      // The wait ends when there is a task or a stop, so an empty queue here means stop_ is set.
      // Testing the queue rather than the flag is what drains the remaining tasks first.
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, so other threads can queue work meanwhile. A task that
      // calls run_on_main itself would otherwise deadlock on the mutex.
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  // Declared last so that the mutex, the condition variable, the queue and the flag exist before
  // the thread starts using them.
  std::thread thread_;
};

// Gives each test its own folder, simulated desktop and services. Commands go in through the
// dispatcher as they would from a caller, while raw_ looks at the same database from a second
// connection, so counts are read from the stored rows and not from what a command claims.
class ClipboardCommands : public testing::Test {
 protected:
  ClipboardCommands() {
    auto services = shell::open_app_services(dir_.path(), desktop_.platform());
    if (!services) {
      // The fatal ASSERT macros return from the function and cannot be used in a constructor.
      // Aborting keeps the lines below from using services that were never opened.
      ADD_FAILURE() << services.error();
      std::abort();
    }
    services_ = std::move(*services);
    dispatcher_.emplace(build_command_table(desktop_.platform()), services_.registry);
    // Names the loop thread of app_ as the main thread for simulated drags, so a drag has to be
    // handed over to that loop.
    desktop_.drag().set_main_thread(app_->id());
  }

  // Runs a command and returns its answer. The answer must be there by the time dispatch_command
  // returns; a command that has not answered by then yields a failed "unanswered", which fails the
  // caller's checks instead of reading an empty optional.
  test_support::Answer call(const std::string& name, core::Json args, std::shared_ptr<AppHandle> app = nullptr) {
    auto recorded = test_support::make_call(name, std::move(args), std::move(app));
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call)));
    if (!recorded.answer->has_value()) return {false, "unanswered"};
    return **recorded.answer;
  }
  // Checks the exact text as well as the failure, because several refusals of one command differ
  // only in their wording.
  void expect_refused(const std::string& name, core::Json args, std::string_view text,
                      std::shared_ptr<AppHandle> app = nullptr) {
    const auto answer = call(name, std::move(args), std::move(app));
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.text, text) << name;
  }
  storage::ClipboardRepository& repo() { return *services_.repository; }
  // Saves through the history pipeline and expects the outcome Saved, then takes the newest row as
  // the item. Tests also call it inside an argument list when they need an item of the wrong kind.
  std::int64_t id_of_text(std::string_view text) {
    EXPECT_EQ(history::save_plain_text(repo(), text), history::SaveOutcome::Saved);
    return last_id();
  }
  std::int64_t id_of_image(std::uint32_t shade) {
    // One opaque RGBA pixel with the shade as its red value. The cast keeps the low eight bits, so
    // shades from 0 to 255 give different images, while 256 would repeat 0.
    const std::string rgba = {static_cast<char>(shade), 0, 0, '\xFF'};
    EXPECT_EQ(history::save_image(repo(), 1, 1, rgba, std::nullopt, "2026-01-01T00:00:00.000Z"),
              history::SaveOutcome::Saved);
    return last_id();
  }
  // The highest id belongs to the item just saved only when nothing else was inserted since, so
  // call it straight after a save.
  std::int64_t last_id() { return test_support::scalar(raw_, "SELECT MAX(id) FROM clipboard_items"); }
  std::int64_t usage(std::string_view column, std::int64_t id) {
    // COALESCE surrounds the whole inner SELECT, so an item without a statistics row counts as 0
    // just like one with a zero. The column name goes into the SQL as it is and must be a real
    // column.
    return test_support::scalar(raw_, "SELECT COALESCE((SELECT " + std::string(column) +
                                          " FROM clipboard_usage_stats WHERE item_id = " + std::to_string(id) +
                                          "), 0)");
  }
  platform::sim::SimClipboard& clip() { return desktop_.clipboard(); }

  // Members are destroyed in reverse order: the raw connection first, then app_, the dispatcher,
  // the services and the desktop, with the folder last. Keep users below what they use, such as
  // dispatcher_ below the services whose registry it was given.
  test_support::TempDir dir_;
  platform::sim::SimDesktop desktop_;
  shell::AppServices services_;
  std::optional<Dispatcher> dispatcher_;
  std::shared_ptr<LoopApp> app_ = std::make_shared<LoopApp>();
  // This initialiser runs before the constructor body, so the raw connection is made before
  // open_app_services opens the same folder.
  storage::Connection raw_ = test_support::open_raw(dir_ / shell::kDatabaseFileName);
};

TEST_F(ClipboardCommands, CopyPutsTheItemOnTheClipboardAndCountsOneCopy) {
  const auto id = id_of_text("hello");
  const auto answer = call("copy_clipboard_item", {{"id", id}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "null");
  // The whole set of formats is compared, so any further format beside the text would fail the
  // test.
  EXPECT_EQ(clip().contents(), (platform::sim::SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("hello")}}));
  EXPECT_EQ(usage("copy_count", id), 1);

  expect_refused("copy_clipboard_item", {{"id", id + 100}}, "履歴が見つかりませんでした");
  // The clipboard stays held from here on. The second copy of the same item fails, and the count
  // must remain at the 1 left by the first.
  clip().hold_open(true);
  expect_refused("copy_clipboard_item", {{"id", id}}, "コピーできませんでした");
  EXPECT_EQ(usage("copy_count", id), 1) << "a failed copy counts nothing";
}

TEST_F(ClipboardCommands, ACollectionCopyPutsTheRichItemOnAndAnswersItCounted) {
  // The row is inserted directly, with its HTML already in place. MIN(id) ties it to the lowest
  // existing board.
  test_support::exec_or_fail(
      raw_,
      "INSERT INTO collection_items (board_id, title, item_kind, content, content_hash, rich_text_html_format, "
      "created_at, updated_at) SELECT MIN(id), 'saved', 'rich_text', 'bold', 'h1', '<b>bold</b>', "
      "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM collection_boards");
  const auto id = test_support::scalar(raw_, "SELECT MAX(id) FROM collection_items");
  const auto answer = call("copy_collection_item", {{"id", id}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto item = core::parse_json(answer.text).value();
  // The answer already carries the new count, so the copy is counted before the item is turned
  // into JSON.
  EXPECT_EQ(item["useCount"], 1);
  // The markup has 11 characters and the stored block 12, with the closing NUL. The length is
  // given because a string built from the literal alone would stop at that NUL.
  EXPECT_EQ(clip().contents().at(Fmt::HTMLFormat), std::string("<b>bold</b>\0", 12));
  EXPECT_EQ(clip().contents().at(Fmt::CF_UNICODETEXT), unicode_text_block("bold"));

  expect_refused("copy_collection_item", {{"id", id + 1}}, "コレクション項目が見つかりませんでした");
  // Refusing HTML alone makes the copy fail as a whole, although the plain text could still be
  // written. The use count therefore stays at 1.
  clip().refuse_format(Fmt::HTMLFormat);
  expect_refused("copy_collection_item", {{"id", id}}, "この環境では書式付きテキストをコピーできません");
  EXPECT_EQ(test_support::scalar(raw_, "SELECT use_count FROM collection_items"), 1) << "a failed copy counts nothing";
}

TEST_F(ClipboardCommands, PlainTextCopiesWriteOnlyTheText) {
  const auto image = id_of_image(9);
  // An image item has no text to give, and the command answers as if the id did not exist.
  expect_refused("copy_clipboard_item_as_plain_text", {{"id", image}}, "履歴が見つかりませんでした");
  const auto text = id_of_text("just text");
  ASSERT_TRUE(call("copy_clipboard_item_as_plain_text", {{"id", text}}).ok);
  EXPECT_EQ(usage("copy_count", text), 1);

  ASSERT_TRUE(call("copy_plain_text_content", {{"content", "not in the history"}}).ok);
  EXPECT_EQ(clip().contents().at(Fmt::CF_UNICODETEXT), unicode_text_block("not in the history"));
  // The two rows are the image and "just text". The content copied directly has added none.
  EXPECT_EQ(test_support::scalar(raw_, "SELECT COUNT(*) FROM clipboard_items"), 2) << "no store access";
  clip().hold_open(true);
  expect_refused("copy_plain_text_content", {{"content", "x"}}, "コピーできませんでした");
}

TEST_F(ClipboardCommands, FilePathsAreCopiedAsCrLfSeparatedText) {
  test_support::exec_or_fail(raw_,
                             "INSERT INTO app_settings (key, value, updated_at) VALUES "
                             "('file_history_enabled', 'true', '2026-01-01T00:00:00.000Z')");
  std::vector<std::filesystem::path> paths;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    paths.push_back(dir_ / name);
    std::ofstream(paths.back()) << name;
  }
  ASSERT_EQ(history::save_file_paths(repo(), paths, std::nullopt), history::SaveOutcome::Saved);
  const auto id = last_id();
  ASSERT_TRUE(call("copy_file_item_paths", {{"id", id}}).ok);
  // The paths come back in the order they were saved, with CR LF between them and none after the
  // last.
  EXPECT_EQ(core::unicode_text_of_block(clip().contents().at(Fmt::CF_UNICODETEXT)),
            paths[0].string() + "\r\n" + paths[1].string() + "\r\n" + paths[2].string());
  EXPECT_EQ(usage("copy_count", id), 1);
  // The text item is saved while the arguments are built, so last_id() would no longer name the
  // file item. The next refusal uses the id kept from before.
  expect_refused("copy_file_item_paths", {{"id", id_of_text("t")}}, "ファイル履歴が見つかりませんでした");
  clip().refuse_format(Fmt::CF_UNICODETEXT);
  expect_refused("copy_file_item_paths", {{"id", id}}, "パスをコピーできませんでした");
}

TEST_F(ClipboardCommands, SetImageToClipboardAnswersThePasteTexts) {
  expect_refused("set_image_to_clipboard", {{"id", 4242}}, "履歴が見つかりませんでした");
  const auto text = id_of_text("t");
  // Puts known content on the clipboard so that the refusal below can be seen to leave it alone. A
  // wrong kind of item and an unknown id have different texts.
  clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("kept")}});
  expect_refused("set_image_to_clipboard", {{"id", text}}, "画像ファイルをクリップボードへ戻せませんでした");
  EXPECT_EQ(clip().contents().at(Fmt::CF_UNICODETEXT), unicode_text_block("kept"));
  const auto image = id_of_image(3);
  ASSERT_TRUE(call("set_image_to_clipboard", {{"id", image}}).ok);
  EXPECT_TRUE(clip().contents().contains(Fmt::PNG));
  EXPECT_TRUE(clip().contents().contains(Fmt::CF_DIBV5));
}

TEST_F(ClipboardCommands, ThumbnailLimitIsBoundedToOneThroughEight) {
  // Twenty different shades make twenty items. Removing the thumbnail folder afterwards leaves all
  // twenty without a thumbnail.
  for (std::uint32_t i = 0; i < 20; ++i) id_of_image(i + 1);
  std::filesystem::remove_all(repo().images_dir() / "thumbs");
  const auto generated = [&](core::Json args) {
    const auto answer = call("ensure_missing_image_thumbnails", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.text;
    return core::parse_json(answer.text).value()["generated"].get<std::uint64_t>();
  };
  // The calls share one stock of 20 missing thumbnails, so their order matters. Limit 0 is raised
  // to 1 and leaves 19; an absent limit and a null one each mean 4 and leave 15, then 11; the
  // largest 64-bit value is cut to 8 and leaves 3; the next call makes those 3, and the last finds
  // nothing to do.
  EXPECT_EQ(generated({{"limit", 0}}), 1u);
  EXPECT_EQ(generated(core::Json::object()), 4u);
  EXPECT_EQ(generated({{"limit", nullptr}}), 4u);
  EXPECT_EQ(generated({{"limit", 18446744073709551615ull}}), 8u);
  EXPECT_EQ(generated({{"limit", 8}}), 3u) << "only three were left";
  EXPECT_EQ(call("ensure_missing_image_thumbnails", {{"limit", 4}}).text, "{\"generated\":0}");
}

TEST_F(ClipboardCommands, DragTempCleanupRemovesEveryDragCopyAndNothingElse) {
  EXPECT_TRUE(call("cleanup_drag_temp_files", core::Json::object()).ok) << "a missing folder is no failure";
  const auto folder = repo().drag_temp_dir();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "marlovent-image-7.png") << "new";
  // Both files end in .png, so the cleanup has to go by the start of the name and not by the
  // extension.
  std::ofstream(folder / "keep.png") << "other";
  ASSERT_TRUE(call("cleanup_drag_temp_files", core::Json::object()).ok);
  EXPECT_FALSE(std::filesystem::exists(folder / "marlovent-image-7.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "keep.png"));
}

TEST_F(ClipboardCommands, TextDragRunsOnTheMainLoopAndCountsNothing) {
  const auto text = id_of_text("drag me");
  // With nothing scripted the simulated drag ends in a drop, answered as true. A cancel is also a
  // success, but answers false.
  auto answer = call("start_text_drag", {{"id", text}}, app_);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "true");
  desktop_.drag().script_next({SimDragOutcome::Kind::Cancelled, ""});
  EXPECT_EQ(call("start_text_drag", {{"id", text}}, app_).text, "false");
  EXPECT_EQ(usage("drag_paste_count", text), 0);

  desktop_.drag().script_next({SimDragOutcome::Kind::Failed, "no target"});
  expect_refused("start_text_drag", {{"id", text}}, "Text drag failed: no target", app_);
  expect_refused("start_text_drag", {{"id", id_of_image(1)}}, "Text history item could not be prepared for drag", app_);
  // The same item with another application handle is refused, so here the handle decides the
  // outcome and not the item.
  expect_refused("start_text_drag", {{"id", text}}, "Text drag could not be started",
                 std::make_shared<test_support::RecordingApp>());
}

TEST_F(ClipboardCommands, ImageDragPutsTheImageOnTheClipboardAndCountsEvenACancel) {
  // The number of sessions is noted first, so that an unknown id can be shown to fail before the
  // clipboard is opened at all.
  const auto sessions = clip().sessions_opened();
  expect_refused("start_image_drag", {{"id", 0}}, "画像履歴をドラッグ用に準備できませんでした", app_);
  EXPECT_EQ(clip().sessions_opened(), sessions) << "the clipboard is not touched";

  const auto image = id_of_image(5);
  desktop_.drag().script_next({SimDragOutcome::Kind::Cancelled, ""});
  auto answer = call("start_image_drag", {{"id", image}}, app_);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Unlike a text drag, a cancelled image drag gives the same answer as any success. The image
  // stays on the clipboard and the drag is counted.
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(usage("drag_paste_count", image), 1);
  EXPECT_TRUE(clip().contents().contains(Fmt::PNG));
  ASSERT_EQ(desktop_.drag().images().size(), 1u);
  EXPECT_EQ(desktop_.drag().images()[0].virtual_file_name, "marlovent-image-" + std::to_string(image) + ".png");

  desktop_.drag().script_next({SimDragOutcome::Kind::Failed, "gone"});
  expect_refused("start_image_drag", {{"id", image}}, "画像ドラッグに失敗しました: gone", app_);
  // A failed drag adds nothing, so the count is still the 1 from the cancelled drag.
  EXPECT_EQ(usage("drag_paste_count", image), 1);
  expect_refused("start_image_drag", {{"id", image}}, "画像ドラッグを開始できませんでした",
                 std::make_shared<test_support::RecordingApp>());
}

TEST_F(ClipboardCommands, PreparedDragFileAndRecordedDragPastes) {
  const auto image = id_of_image(6);
  const auto answer = call("prepare_image_drag_file", {{"id", image}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto result = core::parse_json(answer.text).value();
  const std::string name = "marlovent-image-" + std::to_string(image) + ".png";
  EXPECT_EQ(result["mimeType"], "image/png");
  EXPECT_EQ(result["fileName"], name);
  EXPECT_EQ(result["path"], (repo().drag_temp_dir() / name).string());
  expect_refused("prepare_image_drag_file", {{"id", id_of_text("t")}}, "画像履歴をドラッグ用に準備できませんでした");

  // Each call adds one, with no check for a repeat, so two calls give 2. An id without an item is
  // a failure.
  ASSERT_TRUE(call("record_clipboard_item_drag_paste", {{"id", image}}).ok);
  ASSERT_TRUE(call("record_clipboard_item_drag_paste", {{"id", image}}).ok);
  EXPECT_EQ(usage("drag_paste_count", image), 2);
  EXPECT_FALSE(call("record_clipboard_item_drag_paste", {{"id", 999999}}).ok);
}

TEST_F(ClipboardCommands, SettlingTheDropCaretPressesRightOnceAndNeedsBothEventsAccepted) {
  ASSERT_EQ(call("settle_text_drop_caret", core::Json::object()).text, "null");
  const auto batches = desktop_.input().batches();
  ASSERT_EQ(batches.size(), 1u) << "press and release in one batch";
  EXPECT_EQ(batches[0].events, (std::vector<platform::InputEvent>{platform::InputEvent::key_down(platform::VK_RIGHT),
                                                                  platform::InputEvent::key_up(platform::VK_RIGHT)}));
  // With 0 accepted, Right never went down. With 1, the press went in without its release, so the
  // command must send the release again before it answers, or the key would stay held.
  for (const std::size_t accepted : {0u, 1u}) {
    desktop_.input().accept_only(accepted);
    expect_refused("settle_text_drop_caret", core::Json::object(), "Could not settle the text drop caret");
    // Lifts the limit again so that it does not carry over to the next round.
    desktop_.input().accept_only(std::nullopt);
    EXPECT_FALSE(desktop_.windows().key_down(platform::VK_RIGHT)) << "Right left held after " << accepted;
  }
}

}  // namespace
}  // namespace marlovent::commands
