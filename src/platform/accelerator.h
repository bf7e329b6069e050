#pragma once

#include "core/expected.h"
#include <string>
#include <string_view>

#include "platform/vk.h"

// The accelerator texts of the global shortcuts, "CommandOrControl+Alt+Space":
// parts joined by "+", white space around a part ignored, empty parts
// dropped, modifier and key names matched without regard to ASCII case.
// Modifiers: "Control"/"Ctrl" and "CommandOrControl"/"CmdOrCtrl" (Ctrl on
// this desktop), "Alt"/"Option", "Shift", "Command"/"Cmd"/"Meta"/"Super"
// (the logo key). Exactly one key: a letter, a digit, "F1".."F24", "Space",
// "Tab", "Enter"/"Return", "Escape"/"Esc", "Backspace", "Delete", "Insert",
// "Home", "End", "PageUp", "PageDown", the arrows ("Up" or "ArrowUp", ...),
// "PrintScreen", "Plus", or one of the characters ` - = [ ] \ ; ' , . /
namespace marlovent::platform {

struct Accelerator {
  Mods mods{};
  Vk key{};
  friend constexpr bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The error is an English text for the registration message.
core::Expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// Whether `text` has the form of an accelerator, whatever key it names:
// no control character, each modifier at most once, and exactly one part
// that is no modifier. A key this desktop does not know still has the form
// (another desktop may know it); "Ctrl+Alt+Ctrl+Q+Q" or a NUL has not.
bool has_accelerator_form(std::string_view text);

// A system-wide shortcut takes its keys from every application, so one
// without Ctrl, Alt or the logo key (a bare key, or Shift with a key) would
// swallow ordinary typing everywhere: refused.
core::Expected<Accelerator, std::string> parse_global_accelerator(std::string_view text);

}  // namespace marlovent::platform
