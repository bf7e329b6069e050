#pragma once

// Passive key grabs on the root window, shared by the shortcuts and the
// keyboard hook: a chord is grabbed once per combination of Caps Lock and
// Num Lock, so a lock key left on does not change what is grabbed.

#include <X11/Xlib.h>

#include <vector>

#include "platform/vk.h"

namespace marlovent::platform::x11 {

// Shift, Control, Mod1 (Alt) and Mod4 (Super) as held in a key event.
inline constexpr unsigned int kChordModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned int grab_modifiers(const Mods& mods);
// 0 and Caps Lock, and with Num Lock's modifier bit when the keyboard has one.
std::vector<unsigned int> lock_variants(Display* display);
// The caller syncs and checks errors (ErrorTrap) itself.
void grab_chord(Display* display, unsigned int keycode, unsigned int mods);
void ungrab_chord(Display* display, unsigned int keycode, unsigned int mods);

// XLockDisplay for a scope: requests and their error replies stay on this
// thread while another thread waits for events on the same connection.
class DisplayLock {
 public:
  explicit DisplayLock(Display* display) : display_(display) { XLockDisplay(display_); }
  ~DisplayLock() { XUnlockDisplay(display_); }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  Display* display_;
};

}  // namespace marlovent::platform::x11
