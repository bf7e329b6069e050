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
// 0 and Caps Lock, and with Num Lock's modifier bit when the keyboard has
// one and `num_lock` asks for it (a keypad key is another key with Num Lock).
std::vector<unsigned int> lock_variants(Display* display, bool num_lock = true);

// What the keyboard does once a grab has taken a key: go on (a shortcut
// wants the release too), or wait until the grabbing client lets it go, so
// that no key typed meanwhile is lost to the grab.
enum class GrabKeyboard : bool { Go, Freeze };

// The caller syncs and checks errors (ErrorTrap) itself.
void grab_chord(Display* display, unsigned int keycode, unsigned int mods, GrabKeyboard keyboard = GrabKeyboard::Go,
                bool num_lock = true);
void ungrab_chord(Display* display, unsigned int keycode, unsigned int mods, bool num_lock = true);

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
