#include "summon/window_traits.h"

namespace marlovent::summon {

host::Status set_main_window_no_activate(Shell& shell, host::Window& window, bool no_activate) {
  if (auto focusable = window.set_focusable(true); !focusable) return focusable;
  shell.state().main_window_handle.store(window.native().id);
  shell.state().main_window_known.store(true);
  core::discard(window.set_no_activate(no_activate),
                "a host without the hint still shows the window, only activating it");
  return {};
}

void set_main_window_click_through(host::Window& window, bool on) {
  core::discard(window.set_click_through(on), "a host without click-through still shows the window");
}

void set_window_topmost(host::Window& window, bool topmost, bool show) {
  core::discard(window.set_topmost(topmost, show), "a host without a topmost band still shows the window");
}

}  // namespace marlovent::summon
