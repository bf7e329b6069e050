#pragma once

// The hooks group of the x11 backend, over XInput2 raw events on the root
// window: every key and button of the desktop as the devices report them,
// whichever window has the focus. Each installed hook has a connection of
// its own; wait() sleeps on it (and on a wake pipe), step() hands over one
// event.
//
// - Pointer: raw button presses and releases (1 left, 2 middle, 3 right,
//   4 and 5 the wheel) and raw motion; the screen point is the pointer's
//   position when the event is read.
// - Keys: raw key presses (auto-repeat flagged) and releases, translated
//   to our virtual keys; modifiers held are tracked from the same stream;
//   the character is what the key types in the current layout, level and
//   compose sequence (x11_key_text.h).
// - Injected: a key is injected when it is our own typing, an XTEST key
//   inside one of our batches (x11_input_batch.h); other XTEST keys may be
//   a person's on a remote desktop and count as typed. A pointer event is
//   injected when it came from an XTEST device.
// - Raw events cannot be withheld from the focused application. What a
//   handler answers is therefore not acted on; instead the keyboard hook
//   holds passive grabs (with the Caps Lock and Num Lock variants) of the
//   chords set_swallowed_chords names, for exactly as long as they are
//   named, and re-reads which key codes they are when the keymap changes.
//   A grab takes only the press: the keyboard freezes when it fires and is
//   let go at once, so the handler still sees every key once, as a raw
//   event, and the keys after it reach the application.
// - Foreground changes: PropertyNotify of `_NET_ACTIVE_WINDOW` on the root.
//   Focus changes inside other applications are not visible to X: they come
//   from the focus source (AT-SPI) when one is set, else are not reported.

#include "core/expected.h"
#include <memory>
#include <optional>
#include <string>

#include "platform/hooks.h"

namespace marlovent::platform::x11 {

class X11A11y;

class X11Hooks final : public Hooks {
 public:
  // Checks that the server has XInput 2; `display_name` none: $DISPLAY.
  static core::Expected<std::unique_ptr<X11Hooks>, std::string> connect(std::optional<std::string> display_name);

  core::Expected<std::unique_ptr<MouseHook>, HookError> install_mouse() override;
  core::Expected<std::unique_ptr<KeyboardHook>, HookError> install_keyboard() override;
  core::Expected<std::unique_ptr<WinEventHook>, HookError> install_win_events() override;

  // Win-event hooks installed from now on also report the focus changes
  // `source` sees; it must outlive them.
  void set_focus_source(X11A11y* source) { focus_source_ = source; }

 private:
  explicit X11Hooks(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}
  std::optional<std::string> display_name_;
  X11A11y* focus_source_ = nullptr;
};

}  // namespace marlovent::platform::x11
