#pragma once

// Our virtual-key codes and keysyms (X11 and xkbcommon share their values),
// both ways, for the keys the shortcuts, the hooks and the injected keys
// speak of.

#include <cstdint>
#include <optional>

#include "platform/vk.h"

namespace marlovent::platform {

// The keysym of the unshifted key (XKB_KEY_a for "A"); none for codes we do not map.
std::optional<std::uint32_t> keysym_for_vk(Vk vk);
// Left and right modifiers map to their own codes (VK_LCONTROL, ...); the
// keypad's keys without Num Lock to the keys they stand for.
std::optional<Vk> vk_for_keysym(std::uint32_t keysym);
// The keypad's keys that type a digit with Num Lock (KP_Home .. KP_Delete
// are their keysyms without it).
bool follows_num_lock(std::uint32_t keysym);

// A key that types a character and has no code of its own above (a letter
// of another alphabet, a digit of the keypad, a key of an accent).
inline constexpr Vk VK_OEM_8{0xDF};

}  // namespace marlovent::platform
