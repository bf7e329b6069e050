/*
 * Checks dragging text and images out against a simulated drag-and-drop, which records what each
 * drag offered and ends it with the outcome scripted beforehand. The cases go from the file name
 * offered to the drop target, through the text and image payloads and the mapping of outcomes to
 * results, to handing a drag over to the main thread. Outcomes must be scripted before the drag
 * they are meant for, and recorded payloads are read after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "clipboard/drag_out.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_drag_drop.h"
#include "support/temp_dir.h"

namespace marlovent::clipboard {
namespace {

using platform::sim::SimDragDrop;
using platform::sim::SimDragOutcome;

TEST(VirtualFileName, AcceptsOnlySafeAsciiPngNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"marlovent-image-42.png", true},
      {"a.png", true},
      {".png", false},
      {"x.PNG", false},
      {"image.jpg", false},
      {"a:b.png", false},
      {"a\\b.png", false},
      {"a|b.png", false},
      {"a?b.png", false},
      {"\xC3\xA4.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_virtual_file_name(c.name), c.safe) << c.name;
  // The longest name is 180 characters with its extension.
  std::string longest(176, 'a');
  // 176 letters plus the 4 of ".png" make exactly 180; the letter inserted next makes 181, one too
  // many.
  longest += ".png";
  EXPECT_TRUE(is_safe_virtual_file_name(longest));
  longest.insert(0, "a");
  EXPECT_FALSE(is_safe_virtual_file_name(longest));
  EXPECT_EQ(virtual_file_name_for("/tmp/dir/marlovent-image-7.png"), "marlovent-image-7.png");
  // The colon makes the path's own name unsafe, so the fixed fallback name is offered instead of a
  // repaired one.
  EXPECT_EQ(virtual_file_name_for("/tmp/dir/bad:name.png"), "marlovent-image.png");
}

TEST(TextDrag, RefusesEmptyTextBeforeAnyDrag) {
  SimDragDrop drag;
  EXPECT_EQ(do_text_drag(drag, "").error(), "Text drag content is empty");
  EXPECT_TRUE(drag.texts().empty());
}

TEST(TextDrag, HandsOverUtf16WithSurrogatesAndANul) {
  SimDragDrop drag;
  ASSERT_EQ(do_text_drag(drag, "a\U0001F600"), true);
  ASSERT_EQ(drag.texts().size(), 1u);
  // U+1F600 lies above U+FFFF, so it becomes the pair D83D DE00; with the 'a' and the closing NUL
  // that is four units.
  EXPECT_EQ(drag.texts()[0], (std::u16string{u'a', 0xD83D, 0xDE00, u'\0'}));
}

TEST(TextDrag, MapsEveryOutcome) {
  SimDragDrop drag;
  // Outcomes are used up in order, one per drag. A cancel and a drop that took nothing both give
  // false; only a failure is an error.
  drag.script_next({SimDragOutcome::Kind::Cancelled, ""});
  drag.script_next({SimDragOutcome::Kind::DroppedNone, ""});
  drag.script_next({SimDragOutcome::Kind::Failed, "no drag source"});
  EXPECT_EQ(do_text_drag(drag, "t"), false);
  EXPECT_EQ(do_text_drag(drag, "t"), false);
  EXPECT_EQ(do_text_drag(drag, "t").error(), "Text drag failed: no drag source");
}

// Every test gets a fresh fixture, so neither files nor scripted outcomes carry over.
class ImageDrag : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  test_support::TempDir dir_;
  SimDragDrop drag_;
};

TEST_F(ImageDrag, OffersTheFileBytesABitmapAndTheFileName) {
  const std::string rgba("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const auto png = images::encode_rgba_png(2, 1, rgba);
  ASSERT_TRUE(png.has_value());
  const auto path = write("marlovent-image-42.png", *png);
  ASSERT_TRUE(do_image_drag(drag_, path).has_value());
  const auto images = drag_.images();
  ASSERT_EQ(images.size(), 1u);
  const auto& data = images[0];
  EXPECT_EQ(data.png, *png);
  EXPECT_EQ(data.file, path);
  EXPECT_EQ(data.virtual_file_name, "marlovent-image-42.png");
  // A 40-byte header, then 2 pixels of 4 bytes each.
  EXPECT_EQ(data.dib.size(), 40u + 8u);
  // Red and blue swap places while alpha stays: 01 02 03 04 becomes 03 02 01 04.
  EXPECT_EQ(data.dib.substr(40), std::string("\x03\x02\x01\x04\x07\x06\x05\x08", 8));
}

TEST_F(ImageDrag, CancelSucceedsAndFailuresHaveTheirTexts) {
  const auto png = images::encode_rgba_png(1, 1, std::string("\0\0\0\xFF", 4));
  ASSERT_TRUE(png.has_value());
  // The upper-case extension does not stop the file from being read, but the name is not a safe
  // one, so the fallback is offered below.
  const auto path = write("a.PNG", *png);
  drag_.script_next({SimDragOutcome::Kind::Cancelled, ""});
  EXPECT_TRUE(do_image_drag(drag_, path).has_value());
  EXPECT_EQ(drag_.images().back().virtual_file_name, "marlovent-image.png");
  drag_.script_next({SimDragOutcome::Kind::Failed, "refused"});
  EXPECT_EQ(do_image_drag(drag_, path).error(), "画像ドラッグに失敗しました: refused");
  EXPECT_EQ(do_image_drag(drag_, dir_ / "missing.png").error(), "画像ファイルを読み込めませんでした");
  // This file can be read but not decoded, hence a different text from that of the missing file.
  EXPECT_EQ(do_image_drag(drag_, write("text.png", "not an image")).error(),
            "画像ドラッグ用の画像データを作成できませんでした");
}

// A main loop of its own: tasks run there, in order, until it is told to stop.
class LoopRunner final : public MainThreadRunner {
 public:
  enum class Mode { Run, Refuse, Drop };
  explicit LoopRunner(Mode mode) : mode_(mode) {}
  bool run_on_main(std::function<void()> task) override {
    if (mode_ == Mode::Refuse) return false;
    if (mode_ == Mode::Drop) return true;  // accepted, then lost unrun
    std::thread main([task = std::move(task), this] {
      ran_on = std::this_thread::get_id();
      task();
    });
    // Joining before returning lets the test read ran_on without a lock.
    main.join();
    return true;
  }
  std::thread::id ran_on;

 private:
  Mode mode_;
};

TEST(DragHandOver, RunsTheDragOnTheMainThreadAndWaitsForIt) {
  SimDragDrop drag;
  LoopRunner runner(LoopRunner::Mode::Run);
  auto result = run_text_drag_on_main_thread(&runner, drag, "t");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, true);
  EXPECT_NE(runner.ran_on, std::this_thread::get_id());
}

TEST(DragHandOver, TellsANotStartedDragFromALostResult) {
  SimDragDrop drag;
  LoopRunner refuse(LoopRunner::Mode::Refuse);
  LoopRunner drop(LoopRunner::Mode::Drop);
  EXPECT_EQ(run_text_drag_on_main_thread(nullptr, drag, "t").error(), HandOverError::NotStarted);
  EXPECT_EQ(run_text_drag_on_main_thread(&refuse, drag, "t").error(), HandOverError::NotStarted);
  // The runner accepted the task, so the answer is a lost result, not a drag that never started.
  EXPECT_EQ(run_image_drag_on_main_thread(&drop, drag, "/none.png").error(), HandOverError::NoResult);
  EXPECT_TRUE(drag.texts().empty());
}

}  // namespace
}  // namespace marlovent::clipboard
