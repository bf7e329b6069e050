#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/hooks.h"

namespace marlovent::platform::sim {

enum class HookKind : std::uint8_t { Mouse, Keyboard, WinEvents };

struct KeyOutcome {
  KeyEvent event;
  bool swallowed = false;
  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// Low-level hooks fed by the test. Every installed hook sees every event;
// a fed key reaches the focused field (through the pass-through) once every
// keyboard hook has stepped it and none swallowed it. Keys fed while no
// keyboard hook is installed pass at once.
class SimHooks final : public Hooks {
 public:
  SimHooks();
  ~SimHooks() override;

  core::Expected<std::unique_ptr<MouseHook>, HookError> install_mouse() override;
  core::Expected<std::unique_ptr<KeyboardHook>, HookError> install_keyboard() override;
  core::Expected<std::unique_ptr<WinEventHook>, HookError> install_win_events() override;

  void refuse_install(HookKind kind, bool refused = true);

  void feed_mouse(const MouseEvent& event);
  // A physical key press or release.
  void feed_key(const KeyEvent& event);
  // A key our own input injection produced; it was applied already, so it
  // never passes through again.
  void echo_injected(const KeyEvent& event);
  void feed_win_event(const WinEvent& event);

  // Every keyboard-hook decision, in the order hooks made them.
  std::vector<KeyOutcome> key_outcomes() const;
  std::size_t installed(HookKind kind) const;
  std::size_t swallow_rules_changes() const;

  void set_pass_through(std::function<void(const KeyEvent&)> pass_through);

  struct State;

 private:
  void feed_key_impl(const KeyEvent& event, bool deliver);

  std::shared_ptr<State> state_;
};

}  // namespace marlovent::platform::sim
