#include "summon/window_traits.h"

namespace marlovent::summon {

host::Status set_main_window_no_activate(Shell& shell, host::Window& window, bool no_activate) {
  if (auto focusable = window.set_focusable(true); !focusable) return focusable;
  shell.state().main_window_handle.store(window.native().id);
  shell.state().main_window_known.store(true);
  (void)window.set_no_activate(no_activate);
  return {};
}

void set_main_window_click_through(host::Window& window, bool on) { (void)window.set_click_through(on); }

void set_window_topmost(host::Window& window, bool topmost, bool show) { (void)window.set_topmost(topmost, show); }

}  // namespace marlovent::summon
