/*
 * Turns a chord's modifiers into X modifier bits and issues its passive grabs and ungrabs on the
 * root window. Both directions loop over the same list of lock-key masks, and the Num Lock bit is
 * looked up afresh on each call that wants it, so no state is kept here.
 */
#include "platform/x11/x11_grabs.h"

#include <X11/keysym.h>

namespace marlovent::platform::x11 {
namespace {

// The modifier bit Num Lock sets on this keyboard (usually Mod2); 0 when
// it has none.
unsigned int num_lock_mask(Display* display) {
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  // Unused slots of the modifier map hold key code 0, so searching for 0 would match an empty
  // slot.
  if (num_lock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is eight rows of max_keypermod key codes, Shift first; a match in row 4 gives 1u
      // << 4 = 16, which is Mod2Mask.
      if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

unsigned int grab_modifiers(const Mods& mods) {
  unsigned int m = 0;
  if (mods.shift) m |= ShiftMask;
  if (mods.ctrl) m |= ControlMask;
  if (mods.alt) m |= Mod1Mask;
  if (mods.win) m |= Mod4Mask;
  return m;
}

std::vector<unsigned int> lock_variants(Display* display, bool num_lock) {
  // X matches a grab's modifiers exactly, hence one mask per lock state: with Num Lock on Mod2 the
  // list is 0, 2, 16, 18.
  std::vector<unsigned int> variants{0, LockMask};
  if (const unsigned int num = num_lock ? num_lock_mask(display) : 0; num != 0) {
    variants.push_back(num);
    variants.push_back(num | LockMask);
  }
  return variants;
}

void grab_chord(Display* display, unsigned int keycode, unsigned int mods, GrabKeyboard keyboard, bool num_lock) {
  const int keyboard_mode = keyboard == GrabKeyboard::Freeze ? GrabModeSync : GrabModeAsync;
  for (const unsigned int variant : lock_variants(display, num_lock)) {
    XGrabKey(display, static_cast<int>(keycode), mods | variant, DefaultRootWindow(display), False, GrabModeAsync,
             keyboard_mode);
  }
}

// Needs the num_lock value the chord was grabbed with; passing false after true leaves the Num
// Lock variants grabbed.
void ungrab_chord(Display* display, unsigned int keycode, unsigned int mods, bool num_lock) {
  for (const unsigned int variant : lock_variants(display, num_lock)) {
    XUngrabKey(display, static_cast<int>(keycode), mods | variant, DefaultRootWindow(display));
  }
}

}  // namespace marlovent::platform::x11
