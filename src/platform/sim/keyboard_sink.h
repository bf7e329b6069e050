#pragma once

#include <optional>

#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_windows.h"

namespace marlovent::platform::sim {

// How keys change the focused field of another program, in a deliberately
// small model: characters insert at the caret, Backspace and Delete remove
// one character, arrows, Home and End move the caret, Enter and Tab insert
// their control character, and Ctrl+V pastes CF_UNICODETEXT.
class KeyboardSink {
 public:
  KeyboardSink(SimWindows& windows, SimClipboard& clipboard);

  // An injected event: moves the key state, edits the field, and answers
  // the event as a keyboard hook would see it.
  KeyEvent inject(const InputEvent& event);
  // A physical key that no hook swallowed.
  void physical(const KeyEvent& event);

 private:
  void key_effect(Vk vk, const Mods& mods, std::optional<char32_t> ch);

  SimWindows& windows_;
  SimClipboard& clipboard_;
};

// The character a US layout gives for an injected virtual key; none for
// keys that do not type and for chords.
std::optional<char32_t> char_for_vk(Vk vk, const Mods& mods);

}  // namespace marlovent::platform::sim
