/*
 * Defines which key presses the quick-paste view takes and turns each into the key name sent to
 * the page. The key hook publishes the same chord list that quick_paste_key matches against, so
 * the keys announced and the keys accepted cannot drift apart.
 */
#include "summon/quick_paste_keys.h"

#include <algorithm>

#include "core/utf8.h"

namespace marlovent::summon {
namespace {

using platform::Chord;
using platform::Mods;
using platform::Vk;

std::vector<Chord> make_chords() {
  std::vector<Chord> chords;
  for (const Vk key : {platform::VK_RETURN, platform::VK_UP, platform::VK_DOWN, platform::VK_ESCAPE,
                       platform::VK_BACK, platform::VK_SPACE}) {
    chords.push_back(Chord{key, Mods{}});
  }
  for (char c = '0'; c <= '9'; ++c) chords.push_back(Chord{platform::vk_for_char(c), Mods{}});
  for (char c = 'A'; c <= 'Z'; ++c) {
    chords.push_back(Chord{platform::vk_for_char(c), Mods{}});
    // Only letters are also listed with Shift. Matching includes the held modifiers, so Shift+1,
    // Shift+Enter and Ctrl+A are not taken.
    chords.push_back(Chord{platform::vk_for_char(c), Mods{.shift = true}});
  }
  return chords;
}

std::optional<std::string_view> named_key(Vk vk) {
  if (vk == platform::VK_RETURN) return "Enter";
  if (vk == platform::VK_UP) return "ArrowUp";
  if (vk == platform::VK_DOWN) return "ArrowDown";
  if (vk == platform::VK_ESCAPE) return "Escape";
  if (vk == platform::VK_BACK) return "Backspace";
  // Space, digits and letters have no name here and are reported as the text they type.
  return std::nullopt;
}

}  // namespace

const std::vector<Chord>& quick_paste_chords() {
  // Built on the first call; the initialisation is thread-safe and the reference stays valid for
  // later callers.
  static const std::vector<Chord> chords = make_chords();
  return chords;
}

std::optional<std::string> quick_paste_key(const platform::KeyEvent& event) {
  const Chord chord{event.vk, event.held};
  const auto& chords = quick_paste_chords();
  if (std::ranges::find(chords, chord) == chords.end()) return std::nullopt;
  if (const auto name = named_key(event.vk)) return std::string(*name);
  // What the key types in the user's layout; the key's own letter where
  // the backend could not tell.
  std::string text;
  if (event.ch) {
    core::append_utf8(text, *event.ch);
  } else if (event.vk == platform::VK_SPACE) {
    text = " ";
  } else {
    const auto letter = static_cast<char>(event.vk.code);
    // A letter's key code is its capital in ASCII: code 'A' gives "a", or "A" with Shift, while
    // '7' stays "7".
    text = std::string(1, event.held.shift || !(letter >= 'A' && letter <= 'Z') ? letter : letter - 'A' + 'a');
  }
  return text;
}

}  // namespace marlovent::summon
