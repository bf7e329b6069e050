#pragma once

#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/types.h"
#include "platform/vk.h"

namespace marlovent::platform {

enum class MouseMsg : std::uint8_t {
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  MiddleDown,
  MiddleUp,
  Move,
  Wheel,
};

struct MouseEvent {
  MouseMsg msg = MouseMsg::Move;
  Point pt;  // screen point
  bool injected = false;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct KeyEvent {
  Vk vk{};
  bool down = true;
  // Produced by synthetic input (ours or another program's).
  bool injected = false;
  bool autorepeat = false;
  Mods held{};
  // The first printable character the key produces in the current layout;
  // none for dead keys, control keys and chords.
  std::optional<char32_t> ch{};
  // The key was held long enough to repeat, and the backend could not see
  // how often it did (X11 reports no repeats): what it typed is unknown.
  bool repeats_unseen = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct WinEvent {
  enum class Kind : std::uint8_t { Foreground, Focus };
  Kind kind = Kind::Foreground;
  Wnd wnd{};
  std::uint32_t pid = 0;
  friend bool operator==(const WinEvent&, const WinEvent&) = default;
};

enum class HookError : std::uint8_t { InstallFailed };

// A key with exactly these modifiers held.
struct Chord {
  Vk key{};
  Mods mods{};
  friend bool operator==(const Chord&, const Chord&) = default;
};

// A low-level event stream. The hook is installed while the object lives.
// Our loops are step functions: a thin thread runs `wait(); while (step(h));`
// and stops by calling wake() from elsewhere; tests call step() directly.
template <class Handler>
class HookStream {
 public:
  HookStream() = default;
  HookStream(const HookStream&) = delete;
  HookStream& operator=(const HookStream&) = delete;
  virtual ~HookStream() = default;

  // Hands at most one pending event to the handler; false when none was
  // pending. Never blocks.
  virtual bool step(const Handler& handler) = 0;
  // Blocks until an event is pending or wake() was called. A wake that
  // comes before the wait is not lost.
  virtual void wait() = 0;
  virtual void wake() = 0;
};

using MouseHook = HookStream<std::function<void(const MouseEvent&)>>;
using WinEventHook = HookStream<std::function<void(const WinEvent&)>>;

// The handler answers whether to swallow the key, so it never reaches the
// focused window.
class KeyboardHook : public HookStream<std::function<bool(const KeyEvent&)>> {
 public:
  // The conditions the handler swallows under have changed (mode,
  // visibility, dialog or candidate flags). Backends that cannot decide per
  // event (X11 grabs keys ahead of time) re-evaluate on this call.
  virtual void swallow_rules_changed() = 0;
  // The chords the handler would swallow right now, for backends that must
  // take keys from the other applications ahead of time (X11 grabs them);
  // a backend that decides per event ignores it. Replaces the earlier set.
  virtual void set_swallowed_chords(std::vector<Chord> chords) { (void)chords; }
};

class Hooks {
 public:
  Hooks() = default;
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;
  virtual ~Hooks() = default;

  virtual core::Expected<std::unique_ptr<MouseHook>, HookError> install_mouse() = 0;
  virtual core::Expected<std::unique_ptr<KeyboardHook>, HookError> install_keyboard() = 0;
  // Foreground changes and focus changes of every process.
  virtual core::Expected<std::unique_ptr<WinEventHook>, HookError> install_win_events() = 0;
};

}  // namespace marlovent::platform
