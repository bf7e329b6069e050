/*
 * Maps virtual keys to X keysyms and back. Letters, digits and function keys are computed from
 * their offset in a contiguous range, and the rest is searched in kNamed, which serves both
 * directions. The way back accepts more: capitals, ISO_Left_Tab and keypad keysyms lead to a
 * virtual key whose own keysym is a different one.
 */
#include "platform/x11/x11_keys.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace marlovent::platform::x11 {
namespace {

// Searches stop at the first match, so a code or keysym listed twice would hide its later row.
// Keep the array size equal to the rows: surplus elements would be zero pairs that match code 0.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 38> kNamed{{
    {VK_BACK.code, XK_BackSpace},    {VK_TAB.code, XK_Tab},          {VK_RETURN.code, XK_Return},
    {VK_ESCAPE.code, XK_Escape},     {VK_SPACE.code, XK_space},      {VK_PRIOR.code, XK_Prior},
    {VK_NEXT.code, XK_Next},         {VK_END.code, XK_End},          {VK_HOME.code, XK_Home},
    {VK_LEFT.code, XK_Left},         {VK_UP.code, XK_Up},            {VK_RIGHT.code, XK_Right},
    {VK_DOWN.code, XK_Down},         {VK_SNAPSHOT.code, XK_Print},   {VK_INSERT.code, XK_Insert},
    {VK_DELETE.code, XK_Delete},     {VK_LSHIFT.code, XK_Shift_L},   {VK_RSHIFT.code, XK_Shift_R},
    {VK_LCONTROL.code, XK_Control_L}, {VK_RCONTROL.code, XK_Control_R}, {VK_LMENU.code, XK_Alt_L},
    {VK_RMENU.code, XK_Alt_R},       {VK_LWIN.code, XK_Super_L},     {VK_RWIN.code, XK_Super_R},
    {VK_CAPITAL.code, XK_Caps_Lock}, {VK_NUMLOCK.code, XK_Num_Lock}, {VK_OEM_3.code, XK_grave},
    {VK_OEM_MINUS.code, XK_minus},   {VK_OEM_PLUS.code, XK_equal},   {0xDB, XK_bracketleft},
    {0xDD, XK_bracketright},         {0xDC, XK_backslash},           {VK_OEM_1.code, XK_semicolon},
    {0xDE, XK_apostrophe},           {VK_OEM_COMMA.code, XK_comma},  {VK_OEM_PERIOD.code, XK_period},
    {VK_OEM_2.code, XK_slash},       {VK_APPS.code, XK_Menu},
}};

// Every right-hand keysym has a row in kNamed and none is itself a keypad keysym, so the recursion
// in vk_for_keysym ends after one step.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 12> kKeypad{{
    {XK_KP_Enter, XK_Return}, {XK_KP_Tab, XK_Tab},     {XK_KP_Up, XK_Up},         {XK_KP_Down, XK_Down},
    {XK_KP_Left, XK_Left},    {XK_KP_Right, XK_Right}, {XK_KP_Home, XK_Home},     {XK_KP_End, XK_End},
    {XK_KP_Prior, XK_Prior},  {XK_KP_Next, XK_Next},   {XK_KP_Insert, XK_Insert}, {XK_KP_Delete, XK_Delete},
}};

}  // namespace

// KP_Enter and KP_Tab lie below this range, as Num Lock does not change them.
bool follows_num_lock(std::uint32_t keysym) { return keysym >= XK_KP_Home && keysym <= XK_KP_Delete; }

// Letters give the lowercase keysym, so V becomes XK_v. The side-less VK_SHIFT, VK_CONTROL and
// VK_MENU have no row and give none; keysyms_for_vk handles them before calling this.
std::optional<std::uint32_t> keysym_for_vk(Vk vk) {
  const std::uint16_t c = vk.code;
  if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
  if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  // F5 is offset 4 from F1 in both numberings; the range ends at F24.
  if (c >= VK_F1.code && c < VK_F1.code + 24) return XK_F1 + (c - VK_F1.code);
  for (const auto& [code, sym] : kNamed) {
    if (code == c) return sym;
  }
  return std::nullopt;
}

std::optional<Vk> vk_for_keysym(std::uint32_t sym) {
  if (sym >= XK_a && sym <= XK_z) return Vk{static_cast<std::uint16_t>('A' + (sym - XK_a))};
  if (sym >= XK_A && sym <= XK_Z) return Vk{static_cast<std::uint16_t>('A' + (sym - XK_A))};
  if (sym >= XK_0 && sym <= XK_9) return Vk{static_cast<std::uint16_t>('0' + (sym - XK_0))};
  if (sym >= XK_F1 && sym < XK_F1 + 24) return Vk{static_cast<std::uint16_t>(VK_F1.code + (sym - XK_F1))};
  // Common layouts give this keysym for Shift+Tab.
  if (sym == XK_ISO_Left_Tab) return VK_TAB;
  // The keypad's keys without Num Lock are the keys they stand for, as a
  // keypad Enter is Enter.
  for (const auto& [keypad, plain] : kKeypad) {
    if (keypad == sym) return vk_for_keysym(plain);
  }
  for (const auto& [code, s] : kNamed) {
    if (s == sym) return Vk{code};
  }
  return std::nullopt;
}

}  // namespace marlovent::platform::x11
