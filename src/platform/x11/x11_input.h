#pragma once

// The input-injection group of the x11 backend: synthetic keys through the
// XTest extension, as if typed on the keyboard.
//
// Each batch is sent under one lock on a connection of its own, so two
// batches never interleave. Modifiers the user still holds (the Ctrl of a
// shortcut, a Shift) are released first, so that an injected V arrives as
// Ctrl+V and not Ctrl+Shift+V; they are not pressed again afterwards, as a
// release the user makes meanwhile would then leave them stuck. Caps Lock
// is let go for the batch and locked again after it, as it would turn typed
// letters to capitals. Every key the batch pressed is released before
// send() returns, also when the batch stops part way.
//
// UTF-16 units are typed as their code point through a spare key code (one
// with no keysyms) mapped to the keysym of that character alone, so that
// no layout, group or level decides what arrives; line feed, carriage
// return and tab are the layout's Return and Tab keys. Clients read a
// changed key map only when they translate a key, so a spare code keeps its
// character as long as possible: each character stays on its code, the
// least recently used code is the one taken for a new one, and a code the
// same batch used already is taken only after a pause that lets the
// application read the keys it typed.

#include <cstdint>
#include "core/expected.h"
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
// The keysym that types one code point: the Latin-1 keysym where one
// exists, else the Unicode keysym 0x1000000 + code point.
KeySym keysym_for_code_point(char32_t cp);

class X11Input final : public Input {
 public:
  // Fails when the display cannot be opened or has no XTest.
  static core::Expected<std::unique_ptr<X11Input>, std::string> connect(std::optional<std::string> display_name);

  ~X11Input() override;

  std::size_t send(std::span<const InputEvent> events) override;

 private:
  explicit X11Input(DisplayConnection connection);

  struct Batch;

  // Releases held modifier keys; every key code that was down.
  void release_held_modifiers();
  // Whether Caps Lock was locked; unlocks it.
  bool unlock_caps();
  bool apply(const InputEvent& e, Batch& batch);
  KeyCode keycode_for_vk(Vk vk);
  // The key code that types `cp`; 0 when there is none.
  KeyCode keycode_for_code_point(char32_t cp, Batch& batch);
  // A spare code that gives `keysym`, mapping one when needed; 0 when the
  // layout has no free code.
  KeyCode spare_for(KeySym keysym, Batch& batch);
  bool press(KeyCode code, bool down);
  // Reads the key map notices queued since the last batch: a layout
  // switch moves the keys, and may take or clear the spare codes.
  void follow_key_map();

  struct Spare {
    KeyCode code = 0;
    KeySym keysym = NoSymbol;
    std::uint64_t last_used = 0;
    std::uint64_t batch = 0;
  };

  std::mutex mutex_;
  DisplayConnection x_;
  // Key codes with no keysyms, borrowed to type characters.
  std::vector<Spare> spares_;
  std::uint64_t uses_ = 0;
  std::uint64_t batches_ = 0;
};

}  // namespace marlovent::platform::x11
