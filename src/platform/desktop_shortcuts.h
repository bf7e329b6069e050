#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record_fields.h"

namespace marlovent::platform {

// The two things a shortcut of ours does, where the desktop binds the keys
// for us rather than letting the program grab them.
enum class DesktopShortcutAction : std::uint8_t { Show, QuickPaste };

constexpr auto describe(const DesktopShortcutAction*) {
  return core::words("DesktopShortcutAction", std::to_array<std::pair<DesktopShortcutAction, std::string_view>>({
                                                  {DesktopShortcutAction::Show, "show"},
                                                  {DesktopShortcutAction::QuickPaste, "quickPaste"},
                                              }));
}

inline core::Json to_json_value(DesktopShortcutAction action) { return core::encode_value(action); }

// One action as the desktop bound it: the key as the desktop names it,
// empty while the person has bound none.
struct DesktopShortcutBinding {
  DesktopShortcutAction action = DesktopShortcutAction::Show;
  std::string trigger;
  friend bool operator==(const DesktopShortcutBinding&, const DesktopShortcutBinding&) = default;
};

constexpr auto describe(const DesktopShortcutBinding*) {
  return core::record("DesktopShortcutBinding", core::field("action", &DesktopShortcutBinding::action),
                      core::field("trigger", &DesktopShortcutBinding::trigger));
}

inline core::Json to_json_value(const DesktopShortcutBinding& binding) { return core::encode_record(binding); }

// Shortcuts the desktop binds and reports to us (the desktop's shortcut
// portal): the person picks the keys in the desktop's own dialog, and the
// desktop tells us when one is pressed, whichever window is in front.
class DesktopShortcuts {
 public:
  DesktopShortcuts() = default;
  DesktopShortcuts(const DesktopShortcuts&) = delete;
  DesktopShortcuts& operator=(const DesktopShortcuts&) = delete;
  virtual ~DesktopShortcuts() = default;

  // Asks the desktop to bind both actions, each with our accelerator text
  // ("CommandOrControl+Alt+V", empty for none) as the key it may suggest;
  // `pressed` runs on a thread of the backend. Returns at once: the desktop
  // may ask the person first.
  virtual void bind(std::string show_preferred, std::string quick_paste_preferred,
                    std::function<void(DesktopShortcutAction)> pressed) = 0;
  // What the desktop bound so far; empty before it answered.
  virtual std::vector<DesktopShortcutBinding> bindings() const = 0;
  // Why the desktop binds none of them, once it refused the session or the
  // binding, or closed the session; empty while it has not. The keys then
  // have to be bound by hand to our commands.
  virtual std::string refusal() const = 0;
};

}  // namespace marlovent::platform
