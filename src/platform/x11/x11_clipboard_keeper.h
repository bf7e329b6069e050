#pragma once

// The X11 keeper of our last copy (platform/clipboard_keeper.h): it owns
// the CLIPBOARD selection until another program takes it.

#include "platform/clipboard_keeper.h"

namespace marlovent::platform::x11 {

// The keeper process: the exit code.
int run_clipboard_keeper(int in, int out);

}  // namespace marlovent::platform::x11
