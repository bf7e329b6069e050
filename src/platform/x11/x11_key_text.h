#pragma once

// What a key press types, read the way the focused application reads it:
// xkbcommon's keymap and state of the core keyboard, and the compose
// sequences of the user's locale. The keyboard hook keeps one per
// connection and follows the server's state changes with it.
//
// - The character of a press is the first printable character the key
//   gives in the current layout and shift level (no control characters);
//   none for a dead key, for every key of a compose sequence under way and
//   for a sequence that came to nothing; the last key of a finished
//   sequence gives the sequence's result.
// - The virtual key of a press is the one of its first level in the current
//   layout (in another layout when that one has none, so that the V of a
//   Cyrillic layout is still V); keypad keys follow Num Lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vk.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;
struct xcb_connection_t;

namespace marlovent::platform::x11 {

// The first character of UTF-8 text that is neither a C0 nor a C1 control
// character nor DEL; invalid bytes count as U+FFFD.
std::optional<char32_t> first_printable(std::string_view utf8);

// The compose table of a locale name as the C library spells it ("C",
// "en_US.UTF-8", ...), from the environment: LC_ALL, LC_CTYPE, LANG.
std::string compose_locale_from_environment();

class KeyText {
 public:
  // The keymap and state of the core keyboard of `connection`, with the
  // compose table of `locale` when it has one; none without XKB.
  static std::unique_ptr<KeyText> for_connection(xcb_connection_t* connection, const std::string& locale);
  // A keymap built from layout names (us, de + nodeadkeys, ...) with the
  // compose sequences of `compose` (Compose file syntax; empty: none), for
  // checks without a server.
  static std::unique_ptr<KeyText> for_layout(const std::string& layout, const std::string& variant,
                                             std::string_view compose);

  ~KeyText();
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;

  // The server's state after a change (from its state notifications).
  void update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
                    std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group);
  // Without a server: a key press or release as the state sees it.
  void update_key(std::uint32_t keycode, bool down);
  // The keymap changed on the server: read it again with the state.
  void reload();

  std::optional<Vk> vk(std::uint32_t keycode) const;
  // A press of a key that is no modifier chord: its character, or none;
  // moves the compose sequence on.
  std::optional<char32_t> press(std::uint32_t keycode);
  // A chord or a key that moves the caret ends a compose sequence.
  void reset_compose();

 private:
  KeyText() = default;
  bool build(xkb_keymap* keymap, xkb_state* state);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  std::int32_t device_ = -1;
};

}  // namespace marlovent::platform::x11
