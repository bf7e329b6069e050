#pragma once

#include "host_api/host.h"

namespace marlovent::shell {

// The two ways start-up leaves the main window: shown for interactive use
// (shown, restored, focused) or hidden in the tray.
host::Status show_main_window_interactive(host::Host& host);
host::Status start_hidden(host::Host& host);

}  // namespace marlovent::shell
