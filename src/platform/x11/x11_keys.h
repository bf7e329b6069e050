#pragma once

// Our virtual-key codes and X keysyms, both ways, for the keys the
// shortcuts and the hooks speak of. Kept apart from the X headers' names.

#include <cstdint>
#include <optional>

#include "platform/vk.h"

namespace marlovent::platform::x11 {

// The keysym of the unshifted key (XK_a for "A"); none for codes we do not map.
std::optional<std::uint32_t> keysym_for_vk(Vk vk);
// Left and right modifiers map to their own codes (VK_LCONTROL, ...).
std::optional<Vk> vk_for_keysym(std::uint32_t keysym);

}  // namespace marlovent::platform::x11
