/*
 * Turns key events into edits of the input target's text field. An injected event first changes
 * the held keys kept by the windows and takes its modifiers from there; a physical one brings its
 * own modifiers and character and leaves that state alone. Both end in key_effect, and only on key
 * down.
 */
#include "platform/sim/keyboard_sink.h"

#include <string>

namespace marlovent::platform::sim {

namespace {

// UTF-16 for one code point, a surrogate pair from 0x10000 up: 0x1F600 leaves v = 0xF600, which
// gives 0xD83D and 0xDE00.
std::u16string units_of(char32_t cp) {
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  const char32_t v = cp - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

bool is_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

}  // namespace

std::optional<char32_t> char_for_vk(Vk vk, const Mods& mods) {
  if (mods.ctrl || mods.alt || mods.win) return std::nullopt;
  const std::uint16_t c = vk.code;
  // Letter keys carry the upper-case ASCII code, so 0x43 without Shift becomes 0x63, "c".
  if (c >= 'A' && c <= 'Z') return mods.shift ? char32_t{c} : char32_t{c} - 'A' + 'a';
  if (c >= '0' && c <= '9' && !mods.shift) return char32_t{c};
  if (vk == VK_SPACE) return U' ';
  return std::nullopt;
}

KeyboardSink::KeyboardSink(SimWindows& windows, SimClipboard& clipboard)
    : windows_(windows), clipboard_(clipboard) {}

KeyEvent KeyboardSink::inject(const InputEvent& event) {
  const bool down = !event.up;
  if (event.kind == InputEvent::Kind::Unit) {
    const char16_t unit = event.unit();
    if (down) windows_.edit_input_target([&](TextField& f) { insert_units(f, std::u16string(1, unit)); });
    std::optional<char32_t> ch;
    // Half a surrogate pair is no character, so the event reports none, though the unit is still
    // inserted.
    if (!is_surrogate(unit)) ch = char32_t{unit};
    return KeyEvent{VK_PACKET, down, true, false, windows_.held_mods(), ch};
  }
  const Vk vk = event.vk();
  // Set before the modifiers are read, so that they already reflect this event.
  windows_.set_key(vk, down);
  const Mods mods = windows_.held_mods();
  const std::optional<char32_t> ch = char_for_vk(vk, mods);
  if (down) key_effect(vk, mods, ch);
  return KeyEvent{vk, down, true, false, mods, ch};
}

void KeyboardSink::physical(const KeyEvent& event) {
  if (event.down) key_effect(event.vk, event.held, event.ch);
}

void KeyboardSink::key_effect(Vk vk, const Mods& mods, std::optional<char32_t> ch) {
  const bool plain = !mods.ctrl && !mods.alt && !mods.win;
  if (mods.ctrl && !mods.alt && vk == VK_V) {
    // The target opens the clipboard itself; if someone still holds it, the
    // paste finds nothing, as on a real desktop.
    windows_.paste_into_input_target(clipboard_.snapshot_for_paste());
    return;
  }
  // The editing keys come before the test for plain keys, so Ctrl+Left acts just like Left.
  if (vk == VK_BACK) return windows_.edit_input_target(backspace);
  if (vk == VK_DELETE) return windows_.edit_input_target(delete_forward);
  if (vk == VK_LEFT) return windows_.edit_input_target(caret_left);
  if (vk == VK_RIGHT) return windows_.edit_input_target(caret_right);
  if (vk == VK_HOME) return windows_.edit_input_target(caret_home);
  if (vk == VK_END) return windows_.edit_input_target(caret_end);
  // Shift does not count here, since it still types; other chords insert nothing.
  if (!plain) return;
  if (vk == VK_RETURN) return windows_.edit_input_target([](TextField& f) { insert_units(f, u"\n"); });
  if (vk == VK_TAB) return windows_.edit_input_target([](TextField& f) { insert_units(f, u"\t"); });
  if (ch) windows_.edit_input_target([&](TextField& f) { insert_units(f, units_of(*ch)); });
}

}  // namespace marlovent::platform::sim
