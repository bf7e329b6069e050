#pragma once

#include <compare>
#include <cstdint>

namespace marlovent::platform {

// A virtual-key code. Every backend speaks these codes so that the paste,
// hook and expansion code is written once; backends translate at the edge.
struct Vk {
  std::uint16_t code = 0;
  friend constexpr auto operator<=>(const Vk&, const Vk&) = default;
};

inline constexpr Vk VK_LBUTTON{0x01};
inline constexpr Vk VK_RBUTTON{0x02};
inline constexpr Vk VK_MBUTTON{0x04};
inline constexpr Vk VK_BACK{0x08};
inline constexpr Vk VK_TAB{0x09};
inline constexpr Vk VK_RETURN{0x0D};
inline constexpr Vk VK_SHIFT{0x10};
inline constexpr Vk VK_CONTROL{0x11};
inline constexpr Vk VK_MENU{0x12};
inline constexpr Vk VK_PAUSE{0x13};
inline constexpr Vk VK_CAPITAL{0x14};
inline constexpr Vk VK_ESCAPE{0x1B};
inline constexpr Vk VK_SPACE{0x20};
inline constexpr Vk VK_PRIOR{0x21};
inline constexpr Vk VK_NEXT{0x22};
inline constexpr Vk VK_END{0x23};
inline constexpr Vk VK_HOME{0x24};
inline constexpr Vk VK_LEFT{0x25};
inline constexpr Vk VK_UP{0x26};
inline constexpr Vk VK_RIGHT{0x27};
inline constexpr Vk VK_DOWN{0x28};
inline constexpr Vk VK_SNAPSHOT{0x2C};
inline constexpr Vk VK_INSERT{0x2D};
inline constexpr Vk VK_DELETE{0x2E};
inline constexpr Vk VK_LWIN{0x5B};
inline constexpr Vk VK_RWIN{0x5C};
inline constexpr Vk VK_APPS{0x5D};
inline constexpr Vk VK_NUMPAD0{0x60};
inline constexpr Vk VK_F1{0x70};
inline constexpr Vk VK_F2{0x71};
inline constexpr Vk VK_F3{0x72};
inline constexpr Vk VK_F4{0x73};
inline constexpr Vk VK_F5{0x74};
inline constexpr Vk VK_F6{0x75};
inline constexpr Vk VK_F7{0x76};
inline constexpr Vk VK_F8{0x77};
inline constexpr Vk VK_F9{0x78};
inline constexpr Vk VK_F10{0x79};
inline constexpr Vk VK_F11{0x7A};
inline constexpr Vk VK_F12{0x7B};
inline constexpr Vk VK_NUMLOCK{0x90};
inline constexpr Vk VK_SCROLL{0x91};
inline constexpr Vk VK_LSHIFT{0xA0};
inline constexpr Vk VK_RSHIFT{0xA1};
inline constexpr Vk VK_LCONTROL{0xA2};
inline constexpr Vk VK_RCONTROL{0xA3};
inline constexpr Vk VK_LMENU{0xA4};
inline constexpr Vk VK_RMENU{0xA5};
inline constexpr Vk VK_OEM_1{0xBA};
inline constexpr Vk VK_OEM_PLUS{0xBB};
inline constexpr Vk VK_OEM_COMMA{0xBC};
inline constexpr Vk VK_OEM_MINUS{0xBD};
inline constexpr Vk VK_OEM_PERIOD{0xBE};
inline constexpr Vk VK_OEM_2{0xBF};
inline constexpr Vk VK_OEM_3{0xC0};
inline constexpr Vk VK_PROCESSKEY{0xE5};
// Carries a UTF-16 unit instead of a key; injected Unicode input shows up
// in the keyboard hooks with this code.
inline constexpr Vk VK_PACKET{0xE7};

// Letter and digit keys have no names: their code is the upper-case ASCII
// character. Anything else gives 0.
constexpr Vk vk_for_char(char c) {
  if (c >= 'a' && c <= 'z') return Vk{static_cast<std::uint16_t>(c - 'a' + 'A')};
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Vk{static_cast<std::uint16_t>(c)};
  return Vk{0};
}

inline constexpr Vk VK_F = vk_for_char('F');
inline constexpr Vk VK_V = vk_for_char('V');

// Modifiers held while a key event happened.
struct Mods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;

  constexpr bool any() const { return ctrl || alt || shift || win; }
  friend constexpr bool operator==(const Mods&, const Mods&) = default;
};

// Both the generic code and its left/right variants.
constexpr bool is_ctrl_key(Vk v) { return v == VK_CONTROL || v == VK_LCONTROL || v == VK_RCONTROL; }
constexpr bool is_alt_key(Vk v) { return v == VK_MENU || v == VK_LMENU || v == VK_RMENU; }
constexpr bool is_shift_key(Vk v) { return v == VK_SHIFT || v == VK_LSHIFT || v == VK_RSHIFT; }
constexpr bool is_win_key(Vk v) { return v == VK_LWIN || v == VK_RWIN; }
constexpr bool is_modifier_key(Vk v) {
  return is_ctrl_key(v) || is_alt_key(v) || is_shift_key(v) || is_win_key(v);
}

}  // namespace marlovent::platform
