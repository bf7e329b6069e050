// Recording the window a paste goes back to, and bringing it back, on the
// sim desktop.
#include <gtest/gtest.h>

#include "clipboard/paste_target.h"
#include "clipboard/paste_fakes.h"

namespace marlovent::clipboard {
namespace {

using platform::InputEvent;
using platform::Wnd;
using test_support::FakeAppWindows;
using test_support::kExplorerPid;

// Checks which window PasteTarget records, what it keeps about it, and how it brings that window
// back. Capture works from the foreground window, so a test activates a window, captures, changes
// the desktop, and then calls focus_restore and looks at the foreground, the activation calls, the
// keys sent and the time spent. The Explorer fixture adds a folder window, where the control to
// return to may be a rename box. A separate table covers the names shown for applications.
struct DisplayCase {
  const char* exe;
  const char* label;
};

TEST(AppDisplayName, KnownStemsInAnyCaseAndOtherNamesAsSpelled) {
  // Surrounding spaces and quotes come off first, then an ending of .exe or .EXE, and the stem is
  // looked up regardless of case: "CODE.EXE" gives "CODE", which matches as "code". A name that is
  // nothing but the ending leaves an empty label.
  const DisplayCase cases[] = {
      {"Code.exe", "Visual Studio Code"},
      {"CODE.EXE", "Visual Studio Code"},
      {"code", "Visual Studio Code"},
      {"  \"notepad.exe\" ", "メモ帳"},
      {"WindowsTerminal.exe", "Windows Terminal"},
      {"Windows Terminal.exe", "Windows Terminal"},
      {"ms-teams.exe", "Microsoft Teams"},
      {"Tool.Exe", "Tool.Exe"},      // a mixed-case extension stays
      {"code.Exe", "code.Exe"},      // so the stem is no longer "code"
      {"MyEditor.exe", "MyEditor"},  // unknown: the stem as spelled
      {"gedit", "gedit"},
      {".exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app_display_name(c.exe), c.label) << c.exe;
}

class PasteTargetTest : public testing::Test {
 protected:
  platform::sim::SimWindows& windows() { return desk_.desktop.windows(); }

  test_support::PasteDesk desk_;
  FakeAppWindows app_{desk_.desktop.windows(), desk_.main};
  PasteTarget target_{desk_.desktop.windows(), desk_.desktop.processes(), desk_.desktop.input(),
                      desk_.desktop.clock()};
};

TEST_F(PasteTargetTest, CaptureRecordsTheWindowItsFocusedControlAndTheApplication) {
  const auto snapshot = target_.capture(app_);
  EXPECT_EQ(snapshot.window, desk_.editor);
  EXPECT_EQ(snapshot.app_label, "Visual Studio Code");
  // The key is the lower-case stem of Code.exe, the image PasteDesk sets for the editor's process,
  // while the label is the name shown to the user.
  EXPECT_EQ(snapshot.app_key, "code");
  EXPECT_EQ(target_.window(), desk_.editor);
  EXPECT_EQ(target_.focus_child(), desk_.editor_field);
  EXPECT_TRUE(target_.keyboard_accepted());
}

TEST_F(PasteTargetTest, ProcessesWithoutAnImageGiveOnlyTheWindow) {
  // Without the image path there is no label or key, but the window is still good as a target.
  desk_.desktop.processes().deny(test_support::kEditorPid);
  const auto snapshot = target_.capture(app_);
  EXPECT_EQ(snapshot, (PasteTargetSnapshot{desk_.editor, std::nullopt, std::nullopt}));
}

TEST_F(PasteTargetTest, OurOwnWindowsAndHiddenOrMinimisedWindowsAreNoTarget) {
  const Wnd popup_child = windows().add_window({.pid = 1, .class_name = "Edit", .parent = desk_.main});
  const std::function<void()> scenes[] = {
      [&] { windows().activate(desk_.main); },
      [&] { windows().activate(popup_child); },  // a child of ours counts by its root
      [&] { windows().set_iconic(desk_.editor, true); },
      [&] { windows().set_visible(desk_.editor, false); },
  };
  for (const auto& scene : scenes) {
    // Undoes the scene before and captures the editor again. The target is therefore known to be
    // set, and its being empty afterwards is the work of the second capture.
    windows().set_iconic(desk_.editor, false);
    windows().set_visible(desk_.editor, true);
    windows().activate(desk_.editor);
    ASSERT_EQ(target_.capture(app_).window, desk_.editor);
    scene();
    EXPECT_EQ(target_.capture(app_), PasteTargetSnapshot{});
    EXPECT_FALSE(target_.window()) << "an invalid foreground empties the target";
    EXPECT_FALSE(target_.focus_child());
    EXPECT_FALSE(target_.keyboard_accepted());
  }
}

class ExplorerTargetTest : public PasteTargetTest {
 protected:
  ExplorerTargetTest() {
    explorer_ = windows().add_window({.pid = kExplorerPid, .class_name = "CabinetWClass", .rect = {0, 0, 900, 700}});
    list_ = windows().add_window(
        {.pid = kExplorerPid, .class_name = "DirectUIHWND", .rect = {0, 0, 900, 700}, .parent = explorer_});
    windows().activate(explorer_);
    windows().focus_control(explorer_, list_);
  }
  // The edit is a child of the list and not of the Explorer window, so capture has to look deeper
  // than the window's direct children.
  Wnd add_edit(platform::Rect rect) {
    return windows().add_window({.pid = kExplorerPid, .class_name = "Edit", .rect = rect, .parent = list_});
  }

  Wnd explorer_{};
  Wnd list_{};
};

TEST_F(ExplorerTargetTest, TheSmallestFittingEditIsTheRenameBox) {
  // By area this one is 12000 and the next 2000, so the second wins. The 20 by 20 edit (400), the
  // 100 by 9 one (900) and the hidden one (1000) are smaller still and would win if size and
  // visibility were not checked.
  add_edit({0, 0, 400, 30});
  const Wnd small = add_edit({0, 0, 100, 20});
  add_edit({0, 0, 20, 20});   // too narrow
  add_edit({0, 0, 100, 9});   // too low
  add_edit({0, 0, 100, 81});  // too high
  const Wnd hidden = add_edit({0, 0, 50, 20});
  windows().set_visible(hidden, false);

  const auto snapshot = target_.capture(app_);
  EXPECT_EQ(snapshot.app_label, "エクスプローラー");
  EXPECT_EQ(snapshot.app_key, "explorer");
  // The list has the focus in this fixture, yet the box is recorded: a fitting rename box goes
  // before the focused control.
  EXPECT_EQ(target_.focus_child(), small);
  EXPECT_TRUE(target_.keyboard_accepted());
}

TEST_F(ExplorerTargetTest, AFolderViewTakesNoTypingYetIsRestoredAndAsksForTheRenameBox) {
  target_.capture(app_);
  EXPECT_FALSE(target_.keyboard_accepted());
  windows().activate(desk_.editor);
  // Refusing the keyboard does not rule out a restore here, unlike for a window whose class cannot
  // be read.
  EXPECT_TRUE(target_.focus_restore(app_));
  EXPECT_EQ(windows().foreground(), explorer_);
  EXPECT_FALSE(target_.explorer_rename_pending()) << "the folder view got the focus back";
}

TEST_F(ExplorerTargetTest, ARenameBoxThatClosedMeanwhileSetsTheRenameFlag) {
  const Wnd box = add_edit({0, 0, 100, 20});
  windows().focus_control(explorer_, box);
  target_.capture(app_);
  ASSERT_EQ(target_.focus_child(), box);
  windows().close_window(box);
  // Succeeds although the saved control is gone, because the Explorer window still exists. The
  // flag tells the caller that the box has to be opened again.
  EXPECT_TRUE(target_.focus_restore(app_));
  EXPECT_TRUE(target_.explorer_rename_pending());
  // Reading the flag leaves it set, as the line before shows; taking it returns the value and
  // clears it, so one closed box leads to one F2.
  EXPECT_TRUE(target_.take_explorer_rename_pending());
  EXPECT_FALSE(target_.explorer_rename_pending());
}

TEST_F(PasteTargetTest, AWindowWhoseClassCannotBeReadIsRefused) {
  const Wnd locked = windows().add_window({.pid = 900, .class_name = "x", .class_unreadable = true});
  windows().activate(locked);
  EXPECT_EQ(target_.capture(app_).window, locked);
  EXPECT_FALSE(target_.keyboard_accepted());
  // Moves the refused window out of the front, so that a restore would have needed an activation,
  // and the zero count below means something.
  windows().activate(desk_.editor);
  EXPECT_FALSE(target_.focus_restore(app_));
  EXPECT_EQ(windows().set_foreground_calls(), 0u) << "refused before any activation";
}

TEST_F(PasteTargetTest, AlreadyInFrontNeedsNoActivation) {
  target_.capture(app_);
  windows().focus_control(desk_.editor, desk_.editor);  // the focus moved away meanwhile
  EXPECT_TRUE(target_.focus_restore(app_));
  // Only the control's focus has to be put back, so neither a foreground call nor a key is spent
  // on a window that is already in front.
  EXPECT_EQ(windows().set_foreground_calls(), 0u);
  EXPECT_TRUE(desk_.desktop.input().batches().empty()) << "no Alt tap";
  EXPECT_EQ(windows().focused_control(desk_.editor), desk_.editor_field) << "the saved control has the focus again";
}

TEST_F(PasteTargetTest, ATargetBehindAnotherWindowIsForcedToTheFront) {
  target_.capture(app_);
  windows().activate(desk_.main);
  EXPECT_TRUE(target_.focus_restore(app_));
  EXPECT_EQ(windows().foreground(), desk_.editor);
  EXPECT_EQ(windows().restore_raise_switch_calls(), 1u);
  // Windows limits which process may take the foreground, and a tap of Alt is a known way to be
  // let through. Both halves must be sent, or Alt would stay held.
  EXPECT_EQ(desk_.desktop.input().delivered(),
            (std::vector<InputEvent>{InputEvent::key_down(platform::VK_MENU), InputEvent::key_up(platform::VK_MENU)}));
}

TEST_F(PasteTargetTest, ARefusedOrClosedTargetIsNotRestored) {
  target_.capture(app_);
  windows().activate(desk_.main);
  windows().refuse_foreground(true);
  const auto before = desk_.desktop.clock().mono();
  EXPECT_FALSE(target_.focus_restore(app_));
  const double waited = core::elapsed_ms(before, desk_.desktop.clock().mono());
  // 20 after the Alt tap, 180 + 120 inside the forced switch, 180 after it,
  // and the 20 of the focus settle.
  EXPECT_GE(waited, 520.0);
  // The parts add up to 20 + 180 + 120 + 180 + 20 = 520 ms, and 40 ms more are allowed. A refused
  // switch has to sit through all of them before it counts as failed.
  EXPECT_LE(waited, 560.0);

  // Lifted so that the closed window is the only reason left for the second failure.
  windows().refuse_foreground(false);
  windows().close_window(desk_.editor);
  EXPECT_FALSE(target_.focus_restore(app_));
}

}  // namespace
}  // namespace marlovent::clipboard
