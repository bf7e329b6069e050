#pragma once

// The keystroke that pastes what we put on the clipboard into a window.
// Every paste of ours (a history item, an expanded snippet) sends this one,
// so a terminal never receives a Ctrl+V it reads as the control character.

#include <array>

#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/input.h"

namespace marlovent::platform {

// Ctrl+V, or Shift+Insert for a window that pastes with it (see
// paste_keys.h). Some terminals paste the primary selection on that key, so
// the clipboard's content is offered there too; where it cannot be, the
// keystroke is still the terminal's and pastes what the primary holds.
std::array<InputEvent, 4> paste_keystroke(Desktop& desktop, Clipboard& clipboard, Wnd target);

}  // namespace marlovent::platform
