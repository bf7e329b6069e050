// The keystroke part of a paste on the sim desktop: what the target
// receives, and what is left behind when a step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "clipboard/paste_engine.h"
#include "clipboard/paste_fakes.h"
#include "core/perf_log.h"
#include "core/utf16.h"

namespace marlovent::clipboard {
namespace {

using platform::Fmt;
using platform::InputEvent;
using platform::Wnd;
using Kind = ClipboardOutputError::Kind;

// Runs paste_payload and paste_plain_text against a sim desktop whose editor is the captured
// target while the program's own window is in front. A paste writes the clipboard, hides our
// windows, brings the target back, waits, and sends its keystroke as one batch. The tests read the
// result of these steps from the fakes, or make one step fail and check that the later ones did
// not happen and that the payload is where the user can still reach it. Waits are measured on the
// sim clock, which advances by itself. The timing-log fixture reuses the same desk and reads the
// steps from stderr.
const std::vector<InputEvent> kCtrlV = {InputEvent::key_down(platform::VK_CONTROL),
                                        InputEvent::key_down(platform::VK_V), InputEvent::key_up(platform::VK_V),
                                        InputEvent::key_up(platform::VK_CONTROL)};

history::ClipboardPayload text_payload(std::string text) { return {history::ClipboardPayload::Text{std::move(text)}}; }

class PasteEngineTest : public testing::Test {
 protected:
  PasteEngineTest() {
    // The shortcut opened our window beside the editor, then the user
    // clicked into it, so our window is in front when the paste starts.
    target_.capture(app_);
    // Has to follow the capture: in the other order our own window would be in front when the
    // target is recorded, and the target would be empty.
    windows().activate(desk_.main);
  }
  platform::sim::SimWindows& windows() { return desk_.desktop.windows(); }
  platform::sim::SimClipboard& clip() { return desk_.desktop.clipboard(); }
  std::string clipboard_text() { return core::unicode_text_of_block(clip().contents().at(Fmt::CF_UNICODETEXT)); }

  // Members are initialised from top to bottom, and the order matters: app_ and target_ are built
  // from the desk's desktop, and context_ from all three.
  test_support::PasteDesk desk_;
  test_support::FakeAppWindows app_{desk_.desktop.windows(), desk_.main};
  PasteTarget target_{desk_.desktop.windows(), desk_.desktop.processes(), desk_.desktop.input(),
                      desk_.desktop.clock()};
  PasteContext context_{desk_.desktop.clipboard(), desk_.desktop.input(), desk_.desktop.clock(), target_, app_};
};

TEST_F(PasteEngineTest, APasteHidesOurWindowsRestoresTheTargetAndTypesCtrlVIntoItsField) {
  // Text already in the field shows that the paste adds to it: "say: " plus "hello" must give
  // "say: hello".
  windows().set_text(desk_.editor_field, "say: ");
  ASSERT_TRUE(paste_payload(context_, text_payload("hello")));

  EXPECT_EQ(app_.hides, 1);
  // The fake notes the foreground window at the moment of hiding. Had the target been restored
  // first, this would be the editor.
  EXPECT_EQ(app_.foreground_when_hidden, desk_.main) << "hidden before the target was brought back";
  EXPECT_EQ(clipboard_text(), "hello");
  // This list runs across batches and may begin with the Alt tap that forces the editor to the
  // front, so just the last four events are compared.
  const auto delivered = desk_.desktop.input().delivered();
  ASSERT_GE(delivered.size(), 4u);
  EXPECT_EQ(std::vector<InputEvent>(delivered.end() - 4, delivered.end()), kCtrlV);
  EXPECT_EQ(desk_.desktop.input().batches().back().events, kCtrlV) << "Ctrl+V goes as one batch";
  const auto pastes = windows().pastes();
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_EQ(pastes[0].target, desk_.editor_field) << "the saved control had the focus when V went down";
  EXPECT_EQ(windows().text(desk_.editor_field), "say: hello");
  // The modifier's release must have arrived too, or the user's next key would be taken as a Ctrl
  // shortcut.
  EXPECT_FALSE(windows().key_down(platform::VK_CONTROL));
  EXPECT_TRUE(clip().primary().empty()) << "the primary selection is only for terminals";
}

// A terminal types Ctrl+V as the control character; it pastes on
// Shift+Insert, from the primary selection in some terminals.
TEST_F(PasteEngineTest, ATerminalGetsShiftInsertAndThePayloadAsPrimarySelectionToo) {
  const Wnd terminal = windows().add_window({.pid = test_support::kEditorPid,
                                             .class_name = "XTerm",
                                             .rect = {0, 0, 800, 600},
                                             .paste_keys = platform::PasteKeys::ShiftInsert});
  windows().activate(terminal);
  // Replaces the editor that the fixture captured. The terminal has to be in front for this, and
  // our window goes back on top afterwards.
  target_.capture(app_);
  windows().activate(desk_.main);
  ASSERT_TRUE(paste_payload(context_, text_payload("ls -l")));

  const std::vector<InputEvent> shift_insert = {
      InputEvent::key_down(platform::VK_SHIFT), InputEvent::key_down(platform::VK_INSERT),
      InputEvent::key_up(platform::VK_INSERT), InputEvent::key_up(platform::VK_SHIFT)};
  EXPECT_EQ(desk_.desktop.input().batches().back().events, shift_insert);
  EXPECT_EQ(clipboard_text(), "ls -l");
  // Stops the test if the format is missing, before the next line asks at() for it.
  ASSERT_TRUE(clip().primary().contains(Fmt::CF_UNICODETEXT));
  EXPECT_EQ(core::unicode_text_of_block(clip().primary().at(Fmt::CF_UNICODETEXT)), "ls -l");
}

// Emacs scrolls on Ctrl+V and yanks the clipboard on Shift+Insert: the
// primary selection, the user's own, stays out of it.
TEST_F(PasteEngineTest, EmacsGetsShiftInsertAndThePrimarySelectionIsLeftAlone) {
  // Takes the same keystroke as the terminal case but carries a different paste_keys value, and
  // that is the difference the last check depends on: Shift+Insert alone must not cause a write to
  // the primary selection.
  const Wnd emacs = windows().add_window({.pid = test_support::kEditorPid,
                                          .class_name = "Emacs",
                                          .rect = {0, 0, 800, 600},
                                          .paste_keys = platform::PasteKeys::ShiftInsertFromClipboard});
  windows().activate(emacs);
  target_.capture(app_);
  windows().activate(desk_.main);
  ASSERT_TRUE(paste_payload(context_, text_payload("(setq x 1)")));

  const std::vector<InputEvent> shift_insert = {
      InputEvent::key_down(platform::VK_SHIFT), InputEvent::key_down(platform::VK_INSERT),
      InputEvent::key_up(platform::VK_INSERT), InputEvent::key_up(platform::VK_SHIFT)};
  EXPECT_EQ(desk_.desktop.input().batches().back().events, shift_insert);
  EXPECT_EQ(clipboard_text(), "(setq x 1)");
  // Nothing in this test writes a primary selection, so content found here could come only from
  // the paste.
  EXPECT_TRUE(clip().primary().empty());
}

TEST_F(PasteEngineTest, TheKeystrokeWaitsForTheTargetToSettle) {
  const auto before = desk_.desktop.clock().mono();
  // A forced switch has waits of its own, which would add to the sum. With the editor already in
  // front the total is exactly 20 + 160 = 180 ms.
  windows().activate(desk_.editor);  // no forced switch: only the fixed wait is left
  ASSERT_TRUE(paste_plain_text(context_, "x", std::nullopt));
  // 20 ms focus settle, then the 160 ms before Ctrl+V.
  EXPECT_DOUBLE_EQ(core::elapsed_ms(before, desk_.desktop.clock().mono()), 180.0);
}

// A granted switch that the desktop carries out only later is covered by
// the settle wait: the keys still reach the target's field.
TEST_F(PasteEngineTest, ASwitchThatLandsLateStillGetsTheKeys) {
  // The delay is shorter than the 160 ms that pass before Ctrl+V, so the editor is in front by the
  // time the keys go out. Shortening that wait below the delay could send them to another window.
  windows().set_foreground_delay_ms(150);
  ASSERT_TRUE(paste_plain_text(context_, "late", std::nullopt));
  ASSERT_EQ(windows().pastes().size(), 1u);
  EXPECT_EQ(windows().pastes()[0].target, desk_.editor_field);
  EXPECT_EQ(windows().text(desk_.editor_field), "late");
}

TEST_F(PasteEngineTest, ATargetThatCannotBeRestoredKeepsThePayloadOnTheClipboard) {
  // The scenes run in this order on one desk and build on each other: the target is minimised,
  // then refuses to come to the front, then is closed. All three must end in the same error, with
  // the text left for a paste by hand.
  const std::function<void()> scenes[] = {
      [&] { windows().set_iconic(desk_.editor, true); },
      [&] {
        // Undoes the first scene, so that the refusal alone is what stops this paste.
        windows().set_iconic(desk_.editor, false);
        windows().refuse_foreground(true);
      },
      [&] { windows().close_window(desk_.editor); },
  };
  for (const auto& scene : scenes) {
    scene();
    const auto pasted = paste_plain_text(context_, "kept", "local_ai_translation");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().kind(), Kind::TargetUnavailable);
    EXPECT_EQ(paste_error_message(pasted.error()), "コピーしました。貼り付け先を選んでCtrl+Vしてください。");
    EXPECT_EQ(clipboard_text(), "kept");
    EXPECT_TRUE(windows().pastes().empty()) << "no Ctrl+V";
    // Empties the clipboard between rounds. Otherwise "kept" from the round before would satisfy
    // the check even if the next paste wrote nothing.
    clip().external_write({});
  }
}

TEST_F(PasteEngineTest, AFailedHideSendsNoKeystroke) {
  // The fake returns this error before it changes the window's visibility, so our window stays
  // visible and in front.
  app_.hide_error = "window not found";
  const auto pasted = paste_payload(context_, text_payload("on the clipboard"));
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().kind(), Kind::Window);
  // The clipboard is written before the hide, so the payload is there although the paste stopped.
  EXPECT_EQ(clipboard_text(), "on the clipboard");
  EXPECT_TRUE(desk_.desktop.input().batches().empty());
  // Still our window: after a failed hide the paste does not go on to restore the target.
  EXPECT_EQ(windows().foreground(), desk_.main);
}

TEST_F(PasteEngineTest, FailuresBeforeTheClipboardWriteLeaveItAndTheWindowsAlone) {
  clip().external_write({{Fmt::CF_UNICODETEXT, core::unicode_text_block("before")}});
  // An image without a path, an image whose file does not exist, and a file list whose single
  // entry does not exist. Each is found out while the payload is being prepared, before there is
  // anything to write.
  const history::ClipboardPayload payloads[] = {
      {history::ClipboardPayload::Image{std::nullopt}},
      {history::ClipboardPayload::Image{std::filesystem::path("/nonexistent/image_0.png")}},
      {history::ClipboardPayload::Files{{std::filesystem::path("/nonexistent/moved.txt")}}},
  };
  // Matched to payloads by index, so the two arrays must be changed together.
  const Kind kinds[] = {Kind::ImageRead, Kind::ImageRead, Kind::FilesMissing};
  for (std::size_t i = 0; i < std::size(payloads); ++i) {
    const auto pasted = paste_payload(context_, payloads[i]);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().kind(), kinds[i]) << i;
    EXPECT_EQ(clipboard_text(), "before") << i;
  }
  // The count covers all three rounds, so one hide in any of them would fail here.
  EXPECT_EQ(app_.hides, 0);
}

// However few of the four keys the system accepts, no key stays down: the
// user's next keystroke must not turn into a shortcut.
TEST_F(PasteEngineTest, AHalfSentCtrlVNeverLeavesAKeyHeld) {
  // Runs from 0 to 3, since 4 would be a complete keystroke. With 1 accepted just Ctrl has gone
  // down; with 2 both Ctrl and V are down; with 3 V is up again but Ctrl is still held. The paste
  // has to release whatever got through.
  for (std::size_t accepted = 0; accepted < 4; ++accepted) {
    // The round before hid our window, so it is shown again first. This gives each count the same
    // starting point, with the editor behind.
    windows().set_visible(desk_.main, true);
    windows().activate(desk_.main);
    desk_.desktop.input().accept_only(accepted);
    const auto pasted = paste_plain_text(context_, "t", std::nullopt);
    ASSERT_FALSE(pasted) << accepted;
    EXPECT_EQ(pasted.error().kind(), Kind::KeystrokeFailed) << accepted;
    // Not the paste-by-hand text: here the target was reached and the keystroke itself failed.
    EXPECT_EQ(paste_error_message(pasted.error()), "クリップボードには戻しましたが、自動貼り付けに失敗しました");
    // Alt is checked as well because forcing the editor to the front taps it before Ctrl+V is
    // sent.
    for (const platform::Vk key : {platform::VK_CONTROL, platform::VK_V, platform::VK_MENU}) {
      EXPECT_FALSE(windows().key_down(key)) << "key " << key.code << " held after " << accepted << " accepted";
    }
  }
}

TEST_F(PasteEngineTest, ARenameBoxThatClosedIsReopenedWithF2BeforeCtrlV) {
  const Wnd explorer = windows().add_window({.pid = test_support::kExplorerPid, .class_name = "CabinetWClass"});
  const Wnd box = windows().add_window(
      {.pid = test_support::kExplorerPid, .class_name = "Edit", .rect = {0, 0, 120, 22}, .parent = explorer});
  windows().activate(explorer);
  // Gives the box the focus so that the capture remembers it as the control to go back to.
  windows().focus_control(explorer, box);
  target_.capture(app_);
  windows().activate(desk_.main);
  // Closed after the capture, as when the rename box loses the focus and goes away. The Explorer
  // window itself stays, so the target can still be restored.
  windows().close_window(box);

  const auto before = desk_.desktop.clock().mono();
  ASSERT_TRUE(paste_plain_text(context_, "new name", std::nullopt));
  const auto batches = desk_.desktop.input().batches();
  ASSERT_GE(batches.size(), 2u);
  // F2 goes out as a batch of its own directly before Ctrl+V, which leaves room for a wait between
  // the two.
  EXPECT_EQ(batches[batches.size() - 2].events,
            (std::vector<InputEvent>{InputEvent::key_down(platform::VK_F2), InputEvent::key_up(platform::VK_F2)}));
  EXPECT_EQ(batches.back().events, kCtrlV);
  // The request must be used up by this paste, or the next one would send F2 again.
  EXPECT_FALSE(target_.explorer_rename_pending());
  // The 160 ms before Ctrl+V plus 120 ms that the F2 step adds. It is a lower bound because
  // bringing Explorer back takes time of its own.
  EXPECT_GE(core::elapsed_ms(before, desk_.desktop.clock().mono()), 160.0 + 120.0);
}

TEST_F(PasteEngineTest, ARenameBoxStillOpenGetsTheFocusBackAndNoF2) {
  const Wnd explorer = windows().add_window({.pid = test_support::kExplorerPid, .class_name = "CabinetWClass"});
  const Wnd box = windows().add_window(
      {.pid = test_support::kExplorerPid, .class_name = "Edit", .rect = {0, 0, 120, 22}, .parent = explorer});
  windows().activate(explorer);
  windows().focus_control(explorer, box);
  target_.capture(app_);
  windows().activate(desk_.main);

  ASSERT_TRUE(paste_plain_text(context_, "new name", std::nullopt));
  // An F2 press starts its own batch, as the test above shows, so looking at the first event of
  // each batch is enough.
  for (const auto& batch : desk_.desktop.input().batches()) {
    EXPECT_NE(batch.events.front(), InputEvent::key_down(platform::VK_F2));
  }
  // The text has to land in the box itself, which shows that the focus went back to the child and
  // not just to the Explorer window.
  EXPECT_EQ(windows().text(box), "new name");
}

// The diagnostics of a paste: every step in order, with its fields, and
// never the pasted text.
class PasteTimingLog : public PasteEngineTest {
 protected:
  // With the log off there would be no lines to compare. A skip in SetUp also keeps the test body
  // from running.
  void SetUp() override {
    if (!core::perf_enabled()) GTEST_SKIP() << "the timing log is off (set MARLOVENT_PERF=1 to check it)";
  }
  // "operation fields" per line, the elapsed time left out.
  template <class Action>
  std::vector<std::string> logged(Action action) {
    testing::internal::CaptureStderr();
    action();
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
      const auto op = line.find("operation=");
      // Other output on stderr is passed over, so it cannot upset the comparison of steps.
      if (op == std::string::npos) continue;
      // Cuts the time out of the middle of a line: "operation=paste_start elapsed_ms=0.1
      // source=collection" becomes "paste_start source=collection". The 10 used below is the
      // length of "operation=". A line that ends after the time has no further space, and the
      // entry is then the operation alone.
      const auto elapsed = line.find(" elapsed_ms=", op);
      const auto fields = line.find(' ', elapsed + 1);
      std::string entry = line.substr(op + 10, elapsed - op - 10);
      if (fields != std::string::npos) entry += line.substr(fields);
      out.push_back(entry);
    }
    return out;
  }
};

TEST_F(PasteTimingLog, ASuccessfulPasteLogsEveryStep) {
  // The ASSERT leaves only the lambda when it fails, so the comparison of the lines still runs and
  // shows how far the paste got.
  const auto lines = logged([&] { ASSERT_TRUE(paste_plain_text(context_, "secret words", "local_ai_translation")); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "paste_start source=local_ai_translation",
                       "paste_clipboard_set success=true",
                       "paste_window_hidden success=true",
                       "paste_target_focus_restore had_focus_child=true success=true",
                       "paste_target_validated success=true",
                       "paste_keystroke_sent success=true",
                   }));
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(PasteTimingLog, AnUnavailableTargetIsLoggedAndAPasteOfABoardItemNamesItsSource) {
  windows().set_iconic(desk_.editor, true);
  // paste_payload is given no source here, yet the log names collection. The list ends at the
  // unavailable target, with no restore or keystroke line after it.
  EXPECT_EQ(logged([&] { (void)paste_payload(context_, text_payload("x")); }),
            (std::vector<std::string>{"paste_start source=collection", "paste_clipboard_set success=true",
                                      "paste_window_hidden success=true", "paste_target_unavailable"}));
}

TEST_F(PasteTimingLog, ATargetThatTakesNoTypingIsLoggedAsSuch) {
  // A window whose class cannot be read is still recorded by capture, but as one that takes no
  // typing.
  const Wnd locked = windows().add_window({.pid = 900, .class_name = "x", .class_unreadable = true});
  windows().activate(locked);
  target_.capture(app_);
  // Without a source the first line has no fields. The keyboard line gives the reason and is
  // followed by the same closing line as for a minimised target.
  EXPECT_EQ(logged([&] { (void)paste_plain_text(context_, "x", std::nullopt); }),
            (std::vector<std::string>{"paste_start", "paste_clipboard_set success=true",
                                      "paste_window_hidden success=true", "paste_target_keyboard_unavailable",
                                      "paste_target_unavailable"}));
}

}  // namespace
}  // namespace marlovent::clipboard
