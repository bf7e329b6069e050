/*
 * Translates between virtual-key codes and keysyms. Letters, digits and function keys run in
 * unbroken ranges on both sides and are converted by offset; other keys are looked up in `kNamed`,
 * which serves both directions. The way back from a keysym accepts more than the way out gives:
 * capitals, the Shift+Tab keysym and keypad keys fold onto plain keys.
 */
#include "platform/keysyms.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

namespace marlovent::platform {
namespace {

// The size must match the number of pairs: a larger one would leave zero pairs at the end, and
// code 0 would then map to keysym 0.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 38> kNamed{{
    {VK_BACK.code, XKB_KEY_BackSpace},    {VK_TAB.code, XKB_KEY_Tab},          {VK_RETURN.code, XKB_KEY_Return},
    {VK_ESCAPE.code, XKB_KEY_Escape},     {VK_SPACE.code, XKB_KEY_space},      {VK_PRIOR.code, XKB_KEY_Prior},
    {VK_NEXT.code, XKB_KEY_Next},         {VK_END.code, XKB_KEY_End},          {VK_HOME.code, XKB_KEY_Home},
    {VK_LEFT.code, XKB_KEY_Left},         {VK_UP.code, XKB_KEY_Up},            {VK_RIGHT.code, XKB_KEY_Right},
    {VK_DOWN.code, XKB_KEY_Down},         {VK_SNAPSHOT.code, XKB_KEY_Print},   {VK_INSERT.code, XKB_KEY_Insert},
    {VK_DELETE.code, XKB_KEY_Delete},     {VK_LSHIFT.code, XKB_KEY_Shift_L},   {VK_RSHIFT.code, XKB_KEY_Shift_R},
    {VK_LCONTROL.code, XKB_KEY_Control_L}, {VK_RCONTROL.code, XKB_KEY_Control_R}, {VK_LMENU.code, XKB_KEY_Alt_L},
    {VK_RMENU.code, XKB_KEY_Alt_R},       {VK_LWIN.code, XKB_KEY_Super_L},     {VK_RWIN.code, XKB_KEY_Super_R},
    {VK_CAPITAL.code, XKB_KEY_Caps_Lock}, {VK_NUMLOCK.code, XKB_KEY_Num_Lock}, {VK_OEM_3.code, XKB_KEY_grave},
    {VK_OEM_MINUS.code, XKB_KEY_minus},   {VK_OEM_PLUS.code, XKB_KEY_equal},   {0xDB, XKB_KEY_bracketleft},
    {0xDD, XKB_KEY_bracketright},         {0xDC, XKB_KEY_backslash},           {VK_OEM_1.code, XKB_KEY_semicolon},
    {0xDE, XKB_KEY_apostrophe},           {VK_OEM_COMMA.code, XKB_KEY_comma},  {VK_OEM_PERIOD.code, XKB_KEY_period},
    {VK_OEM_2.code, XKB_KEY_slash},       {VK_APPS.code, XKB_KEY_Menu},
}};

// Each right-hand keysym must be one that `kNamed` holds, because vk_for_keysym() looks it up in a
// second pass.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 12> kKeypad{{
    {XKB_KEY_KP_Enter, XKB_KEY_Return}, {XKB_KEY_KP_Tab, XKB_KEY_Tab},     {XKB_KEY_KP_Up, XKB_KEY_Up},         {XKB_KEY_KP_Down, XKB_KEY_Down},
    {XKB_KEY_KP_Left, XKB_KEY_Left},    {XKB_KEY_KP_Right, XKB_KEY_Right}, {XKB_KEY_KP_Home, XKB_KEY_Home},     {XKB_KEY_KP_End, XKB_KEY_End},
    {XKB_KEY_KP_Prior, XKB_KEY_Prior},  {XKB_KEY_KP_Next, XKB_KEY_Next},   {XKB_KEY_KP_Insert, XKB_KEY_Insert}, {XKB_KEY_KP_Delete, XKB_KEY_Delete},
}};

}  // namespace

// The keysyms from KP_Home to KP_Delete are consecutive; KP_Enter and KP_Tab lie below them, as
// Num Lock does not change those keys.
bool follows_num_lock(std::uint32_t keysym) { return keysym >= XKB_KEY_KP_Home && keysym <= XKB_KEY_KP_Delete; }

std::optional<std::uint32_t> keysym_for_vk(Vk vk) {
  const std::uint16_t c = vk.code;
  // 'C' is two past 'A', so it gives XKB_KEY_a + 2, which is XKB_KEY_c.
  if (c >= 'A' && c <= 'Z') return XKB_KEY_a + (c - 'A');
  if (c >= '0' && c <= '9') return XKB_KEY_0 + (c - '0');
  if (c >= VK_F1.code && c < VK_F1.code + 24) return XKB_KEY_F1 + (c - VK_F1.code);
  for (const auto& [code, sym] : kNamed) {
    if (code == c) return sym;
  }
  return std::nullopt;
}

std::optional<Vk> vk_for_keysym(std::uint32_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return Vk{static_cast<std::uint16_t>('A' + (sym - XKB_KEY_a))};
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return Vk{static_cast<std::uint16_t>('A' + (sym - XKB_KEY_A))};
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return Vk{static_cast<std::uint16_t>('0' + (sym - XKB_KEY_0))};
  if (sym >= XKB_KEY_F1 && sym < XKB_KEY_F1 + 24) return Vk{static_cast<std::uint16_t>(VK_F1.code + (sym - XKB_KEY_F1))};
  if (sym == XKB_KEY_ISO_Left_Tab) return VK_TAB;
  // The keypad's keys without Num Lock are the keys they stand for, as a
  // keypad Enter is Enter.
  for (const auto& [keypad, plain] : kKeypad) {
    // KP_Enter becomes Return here and VK_RETURN in the nested call, which goes no deeper because
    // no plain keysym stands in the left column.
    if (keypad == sym) return vk_for_keysym(plain);
  }
  for (const auto& [code, s] : kNamed) {
    if (s == sym) return Vk{code};
  }
  // Shifted symbols such as XKB_KEY_exclam end here, as the table holds the unshifted keysym only.
  return std::nullopt;
}

}  // namespace marlovent::platform
