#pragma once

// The input-injection group of the x11 backend: synthetic keys through the
// XTest extension, as if typed on the keyboard.
//
// Each batch is sent under one lock on a connection of its own, so two
// batches never interleave. Modifiers the user still holds (the Ctrl of a
// shortcut, a Shift) are released first, so that an injected V arrives as
// Ctrl+V and not Ctrl+Shift+V; they are not pressed again afterwards, as a
// release the user makes meanwhile would then leave them stuck. Every key
// the batch pressed is released before send() returns. UTF-16 units are
// typed as their code point: with the layout's own key when it has one,
// else through a spare key code mapped to the character's keysym. Clients
// read a changed key map only when they translate the key, so a spare code
// keeps its character as long as possible: each character stays on its
// code, and the least recently used code is the one taken for a new one.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "platform/input.h"
#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

// The keysyms a virtual key stands for, the one to inject first: the
// side-less modifiers give both sides (VK_CONTROL: Control_L, Control_R),
// every other key its one keysym of x11_keys.h; empty for keys not mapped.
std::vector<KeySym> keysyms_for_vk(Vk vk);
// The keysym that types one code point (Latin-1 keysyms where they exist,
// else the Unicode keysym 0x1000000 + code point).
KeySym keysym_for_code_point(char32_t cp);

class X11Input final : public Input {
 public:
  // Fails when the display cannot be opened or has no XTest.
  static std::expected<std::unique_ptr<X11Input>, std::string> connect(std::optional<std::string> display_name);

  ~X11Input() override;

  std::size_t send(std::span<const InputEvent> events) override;

 private:
  explicit X11Input(DisplayConnection connection);

  // Releases held modifier keys; every key code that was down.
  void release_held_modifiers();
  // Presses and releases a key that gives `keysym`.
  bool type_keysym(KeySym keysym);
  // A spare code that gives `keysym`, mapping one when needed; 0 when the
  // layout has no free code.
  KeyCode spare_for(KeySym keysym);
  bool press(KeyCode code, bool down);

  struct Spare {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;
    std::uint64_t last_used = 0;
  };

  std::mutex mutex_;
  DisplayConnection x_;
  // Key codes with no keysyms, borrowed to type characters the layout lacks.
  std::vector<Spare> spares_;
  std::uint64_t uses_ = 0;
};

}  // namespace marlovent::platform::x11
