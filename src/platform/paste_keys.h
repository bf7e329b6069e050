#pragma once

#include <cstdint>
#include <string_view>

namespace marlovent::platform {

// The keys a window takes a paste with. Most applications paste with
// Ctrl+V; Linux terminals read Ctrl+V as the control character 0x16 and
// paste with Shift+Insert instead, some of them (xterm, urxvt) from the
// primary selection rather than the clipboard. Emacs scrolls on Ctrl+V and
// yanks the clipboard on Shift+Insert (C-y is rebound by modal editing
// packages, Shift+Insert is not).
enum class PasteKeys : std::uint8_t { CtrlV, ShiftInsert, ShiftInsertFromClipboard };

// By the window's X class hint (WM_CLASS: instance and class name), case
// ignored: the common terminals paste with Shift+Insert from the primary
// selection, Emacs with Shift+Insert from the clipboard, everything else
// with Ctrl+V.
PasteKeys paste_keys_for_class(std::string_view instance, std::string_view class_name);

}  // namespace marlovent::platform
