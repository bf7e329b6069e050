/*
 * Turns key codes into virtual keys and typed characters with xkbcommon. A factory builds the
 * context, the keymap with its state, and the compose state if there is one; update_state or
 * update_key then keeps the modifiers and layout current. vk() and press() read that shared state
 * without changing it, so a key's result depends on the updates made before the call. press() also
 * moves the compose state on, which makes it a call to make once per key press, while vk() can be
 * repeated freely.
 */
#include "platform/x11/x11_key_text.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>

#include "core/utf8.h"
#include "platform/keysyms.h"

namespace marlovent::platform::x11 {
namespace {

bool is_dead_keysym(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_longsolidusoverlay; }

// Space and U+00A0 count as printable; 0x00 to 0x1F and 0x7F to 0x9F do not.
bool is_printable(char32_t cp) { return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::optional<char32_t> first_printable(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // The call moves pos past the character it read, which is what ends the loop. For a tab
    // followed by "a" the first round skips the tab and the second returns "a".
    const char32_t cp = core::next_code_point(utf8, pos);
    if (is_printable(cp)) return cp;
  }
  return std::nullopt;
}

std::string compose_locale_from_environment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, so an empty LC_ALL still lets LC_CTYPE
    // or LANG decide.
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::unique_ptr<KeyText> KeyText::for_connection(xcb_connection_t* connection, const std::string& locale) {
  // The extension has to be set up on the connection before the other xkb_x11 calls below can use
  // it; 0 means failure.
  if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    return nullptr;
  }
  std::unique_ptr<KeyText> text(new KeyText());
  text->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (text->context_ == nullptr) return nullptr;
  text->connection_ = connection;
  text->device_ = xkb_x11_get_core_keyboard_device_id(connection);
  if (text->device_ < 0) return nullptr;
  // Needs context_, connection_ and device_, hence its place after them. It reports nothing
  // itself: a keymap_ that is still null tells that the keymap or its state could not be had.
  text->reload();
  if (text->keymap_ == nullptr) return nullptr;
  text->compose_table_ =
      xkb_compose_table_new_from_locale(text->context_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  // A locale without a compose table is no failure: compose_ stays null and press() goes straight
  // to the key's own text.
  if (text->compose_table_ != nullptr) {
    text->compose_ = xkb_compose_state_new(text->compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  return text;
}

std::unique_ptr<KeyText> KeyText::for_layout(const std::string& layout, const std::string& variant,
                                             std::string_view compose) {
  std::unique_ptr<KeyText> text(new KeyText());
  text->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (text->context_ == nullptr) return nullptr;
  const xkb_rule_names names{nullptr, nullptr, layout.c_str(), variant.c_str(), nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(text->context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // connection_ stays null on this path, so a later reload() does nothing and update_key() drives
  // the state.
  if (keymap == nullptr || !text->build(keymap, xkb_state_new(keymap))) return nullptr;
  if (!compose.empty()) {
    text->compose_table_ = xkb_compose_table_new_from_buffer(text->context_, compose.data(), compose.size(), "C",
                                                             XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (text->compose_table_ == nullptr) return nullptr;
    text->compose_ = xkb_compose_state_new(text->compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  return text;
}

KeyText::~KeyText() {
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(compose_table_);
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

// Takes over both references, also when it fails, so callers must not release them. The old pair
// is dropped after the new one has been checked, which keeps keymap_ and state_ matching and
// leaves them untouched on failure.
bool KeyText::build(xkb_keymap* keymap, xkb_state* state) {
  if (keymap == nullptr || state == nullptr) {
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    return false;
  }
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  return true;
}

void KeyText::reload() {
  if (connection_ == nullptr) return;
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // A keymap that cannot be read keeps the one we have.
  if (keymap != nullptr) (void)build(keymap, xkb_x11_state_new_from_device(keymap, connection_, device_));
  // Runs even when the old keymap was kept: a sequence begun before the change is dropped.
  reset_compose();
}

void KeyText::update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
                           std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group) {
  // Negative groups survive the cast because the sum of the three wraps around: base -1 becomes
  // 0xFFFFFFFF, and with locked group 2 the result is 1. xkbcommon advises against mixing this
  // call with xkb_state_update_key on one state.
  xkb_state_update_mask(state_, base_mods, latched_mods, locked_mods, static_cast<xkb_layout_index_t>(base_group),
                        static_cast<xkb_layout_index_t>(latched_group), locked_group);
}

void KeyText::update_key(std::uint32_t keycode, bool down) {
  xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
}

std::optional<Vk> KeyText::vk(std::uint32_t keycode) const {
  // Level 0 is the key without Shift, so Shift+1 is still looked up as 1 and not as the
  // exclamation mark.
  const auto first_level = [&](xkb_layout_index_t layout) -> xkb_keysym_t {
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0 ? syms[0] : XKB_KEY_NoSymbol;
  };
  const xkb_layout_index_t current = xkb_state_key_get_layout(state_, keycode);
  if (current == XKB_LAYOUT_INVALID) return std::nullopt;
  const xkb_keysym_t base = first_level(current);
  // Here the actual level matters: a key with KP_Home at its first level is Home without Num Lock,
  // while the KP_7 it gives with Num Lock has no virtual key.
  if (follows_num_lock(base)) return vk_for_keysym(xkb_state_key_get_one_sym(state_, keycode));
  if (auto own = vk_for_keysym(base)) return own;
  // Layouts are tried from index 0 and the first match wins. With Russian current and US also
  // loaded, the key of Cyrillic em finds nothing above, then gives V through the US layout's v.
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_keysym_t other = first_level(layout);
    if (layout == current || follows_num_lock(other)) continue;
    if (auto own_there = vk_for_keysym(other)) return own_there;
  }
  return std::nullopt;
}

std::optional<char32_t> KeyText::press(std::uint32_t keycode) {
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
  // Modifier keysyms are not accepted by the feed, so pressing Shift in the middle of a sequence
  // leaves it under way and falls through to the text lookup.
  if (compose_ != nullptr && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING: return std::nullopt;
      // The key that breaks a sequence is used up with it and types nothing.
      case XKB_COMPOSE_CANCELLED: reset_compose(); return std::nullopt;
      case XKB_COMPOSE_COMPOSED: {
        std::array<char, 64> buffer{};
        const int length = xkb_compose_state_get_utf8(compose_, buffer.data(), buffer.size());
        std::optional<char32_t> composed;
        if (length > 0) {
          composed = first_printable(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        } else if (const char32_t cp = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(compose_)); is_printable(cp)) {
          composed = cp;
        }
        // Must follow the reads above, since a reset clears the result. With a usual table, dead
        // acute then e returns U+00E9 here, and the next key starts afresh.
        reset_compose();
        return composed;
      }
      case XKB_COMPOSE_NOTHING: break;
    }
  }
  // Reached by a dead key when there is no compose state or the table has no sequence starting
  // with it.
  if (is_dead_keysym(sym)) return std::nullopt;
  std::array<char, 64> buffer{};
  const int length = xkb_state_key_get_utf8(state_, keycode, buffer.data(), buffer.size());
  if (length <= 0) return std::nullopt;
  // The length returned is that of the whole text even if it was cut, so the view is limited to
  // the 63 bytes that fit before the terminator. With Ctrl held, a letter can come out as a
  // control character, which first_printable drops.
  return first_printable(std::string_view(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(length),
                                                                               buffer.size() - 1)));
}

void KeyText::reset_compose() {
  if (compose_ != nullptr) xkb_compose_state_reset(compose_);
}

}  // namespace marlovent::platform::x11
