/*
 * Checks what simulated input does to the windows: typed units, editing keys and the Ctrl+V paste.
 * A batch passed to send() acts on the focused control of the foreground window, a paste takes its
 * text from the simulated clipboard, and an installed keyboard hook sees the same events marked as
 * injected. The tests then compare the control's text, the recorded pastes and the keys still held
 * down. A parameterized group cuts the batch short after a given number of events to show which
 * effects remain.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"

namespace marlovent::platform::sim {
namespace {

// The order matters to the tests that cut this list short: V goes down as the second event, while
// Ctrl is released by the last one.
const std::vector<InputEvent> kCtrlV{InputEvent::key_down(VK_CONTROL), InputEvent::key_down(VK_V),
                                     InputEvent::key_up(VK_V), InputEvent::key_up(VK_CONTROL)};

// Makes a press and a release for each UTF-16 unit, not each character. A character outside the
// basic plane gives two units and so four events.
std::vector<InputEvent> units_of(std::u16string_view text) {
  std::vector<InputEvent> out;
  for (const char16_t u : text) {
    out.push_back(InputEvent::unit_down(u));
    out.push_back(InputEvent::unit_up(u));
  }
  return out;
}

// An editor whose edit control has focus, in the foreground.
class SimInputTest : public testing::Test {
 protected:
  // The control is a child of the frame and holds its focus, so input sent to the foreground frame
  // ends up in the control.
  SimInputTest() {
    editor = sim.windows().add_window({.pid = 300, .class_name = "Notepad", .title = "memo"});
    edit = sim.windows().add_window({.pid = 300, .class_name = "Edit", .parent = editor});
    sim.windows().focus_control(editor, edit);
    sim.windows().activate(editor);
  }

  // The clipboard holds raw blocks, so the UTF-8 text is first converted to the form
  // CF_UNICODETEXT carries.
  void put_clipboard_text(std::string_view text) {
    sim.clipboard().external_write({{Fmt::CF_UNICODETEXT, core::unicode_text_block(text)}});
  }

  SimDesktop sim;
  Wnd editor;
  Wnd edit;
};

TEST_F(SimInputTest, UnitsTypeIntoTheFocusedControlAndBackspaceRemovesWholeCharacters) {
  sim.windows().set_text(edit, "ab");
  // Three units in total, one for é and two for the emoji, which makes six events.
  const auto typed = units_of(u"é😀");  // the emoji is a surrogate pair
  ASSERT_EQ(sim.input().send(typed), typed.size());
  EXPECT_EQ(sim.windows().text(edit), "abé😀");
  EXPECT_EQ(sim.windows().text(editor), "") << "the frame has no focus of its own";

  // A single backspace has to take both halves of the surrogate pair, or half a character would be
  // left in the text.
  const InputEvent back[] = {InputEvent::key_down(VK_BACK), InputEvent::key_up(VK_BACK)};
  sim.input().send(back);
  EXPECT_EQ(sim.windows().text(edit), "abé");
  // Three characters, although the text is four bytes long in UTF-8.
  EXPECT_EQ(sim.windows().caret(edit), 3u);
}

TEST_F(SimInputTest, CtrlVPastesTheClipboardTextAtTheCaret) {
  sim.windows().set_text(edit, "[]");
  // The caret stands after the closing bracket once the text is set, so one step left puts it
  // between the two brackets.
  const InputEvent left[] = {InputEvent::key_down(VK_LEFT), InputEvent::key_up(VK_LEFT)};
  sim.input().send(left);
  put_clipboard_text("日本語");

  ASSERT_EQ(sim.input().send(kCtrlV), 4u);
  EXPECT_EQ(sim.windows().text(edit), "[日本語]");
  const auto pastes = sim.windows().pastes();
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_EQ(pastes[0].target, edit);
  EXPECT_FALSE(sim.windows().key_down(VK_CONTROL)) << "every key pressed was released";
}

// The paste depends on Ctrl being held when V goes down; the clipboard is filled here to show that
// it is left unused.
TEST_F(SimInputTest, VWithoutCtrlTypesTheLetterInsteadOfPasting) {
  put_clipboard_text("clip");
  const InputEvent v[] = {InputEvent::key_down(VK_V), InputEvent::key_up(VK_V)};
  sim.input().send(v);
  EXPECT_EQ(sim.windows().text(edit), "v");
  EXPECT_TRUE(sim.windows().pastes().empty());
}

TEST_F(SimInputTest, PasteWhileOurClipboardSessionIsStillOpenFindsNothing) {
  put_clipboard_text("clip");
  auto session = sim.clipboard().open();
  ASSERT_NE(session, nullptr);
  // The session is still open, so the paste cannot read the clipboard. It is recorded all the
  // same, with no content, which lets a test tell this apart from a paste that did not happen.
  sim.input().send(kCtrlV);
  EXPECT_EQ(sim.windows().text(edit), "");
  const auto pastes = sim.windows().pastes();
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_FALSE(pastes[0].clipboard.has_value());
}

// One limit on how many events are accepted, with the expected state afterwards. An empty limit
// accepts everything.
struct AcceptCase {
  std::optional<std::size_t> limit;
  std::size_t accepted;
  bool pasted;
  bool ctrl_left_down;
  friend void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << "accept " << (c.limit ? std::to_string(*c.limit) : std::string("all"));
  }
};

class SimInputAcceptOnly : public testing::TestWithParam<AcceptCase> {};

// The fixture has no windows of its own, so the body builds a fresh desktop for each case.
TEST_P(SimInputAcceptOnly, OnlyTheAcceptedPrefixTakesEffect) {
  const AcceptCase c = GetParam();
  SimDesktop sim;
  SimWindows& w = sim.windows();
  const Wnd app = w.add_window({.pid = 7, .class_name = "Editor"});
  w.activate(app);
  w.set_text(app, "x");
  sim.clipboard().external_write({{Fmt::CF_UNICODETEXT, core::unicode_text_block("clip")}});

  sim.input().accept_only(c.limit);
  EXPECT_EQ(sim.input().send(kCtrlV), c.accepted);
  EXPECT_EQ(w.text(app), c.pasted ? "xclip" : "x");
  EXPECT_EQ(w.key_down(VK_CONTROL), c.ctrl_left_down);

  // The batch keeps the full request next to the accepted count, while delivered() holds just the
  // events that took effect.
  const auto batches = sim.input().batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].events, kCtrlV) << "the whole request is recorded";
  EXPECT_EQ(batches[0].accepted, c.accepted);
  // The end of the range stays inside the list because accepted is at most 4 in the cases below.
  EXPECT_EQ(sim.input().delivered(), std::vector<InputEvent>(kCtrlV.begin(), kCtrlV.begin() + c.accepted));
}

// With 1 event Ctrl is down and nothing is pasted. With 2 or 3 the paste has happened but Ctrl is
// still held, and from 4 on it is released. A limit of 9 is above the batch size, so 4 are
// accepted.
INSTANTIATE_TEST_SUITE_P(Limits, SimInputAcceptOnly,
                         testing::Values(AcceptCase{0, 0, false, false}, AcceptCase{1, 1, false, true},
                                         AcceptCase{2, 2, true, true}, AcceptCase{3, 3, true, true},
                                         AcceptCase{4, 4, true, false}, AcceptCase{9, 4, true, false},
                                         AcceptCase{std::nullopt, 4, true, false}));

TEST_F(SimInputTest, InjectedKeysReachKeyboardHooksFlaggedAndAreTypedOnce) {
  auto hook = sim.hooks().install_keyboard();
  ASSERT_TRUE(hook.has_value());
  const auto typed = units_of(u"a");
  sim.input().send(typed);

  std::vector<KeyEvent> seen;
  // The callback lets each event pass and the loop runs until the queue is empty, so a second
  // delivery would show up as "aa" in the control.
  while ((*hook)->step([&](const KeyEvent& e) {
    seen.push_back(e);
    return false;
  })) {
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].injected);
  EXPECT_TRUE(seen[0].down);
  EXPECT_FALSE(seen[1].down);
  // Unit events carry no real key, so the hook sees VK_PACKET and finds the character in ch.
  EXPECT_EQ(seen[0].vk, VK_PACKET);
  EXPECT_EQ(seen[0].ch, U'a');
  EXPECT_EQ(sim.windows().text(edit), "a") << "passing a hook does not deliver an injected key again";
}

// The window exists but was not activated. The full count comes back even so, which means the
// return value does not prove that the text arrived anywhere.
TEST(SimInputNoTarget, InputWithoutAForegroundWindowIsAcceptedAndLost) {
  SimDesktop sim;
  const Wnd app = sim.windows().add_window({.pid = 1});
  const auto typed = units_of(u"zz");
  EXPECT_EQ(sim.input().send(typed), typed.size());
  EXPECT_EQ(sim.windows().text(app), "");
}

}  // namespace
}  // namespace marlovent::platform::sim
