/*
 * Shows or hides the main window through the window code's shell once there is one, and by plain
 * window calls before that. Without a shell, a missing main window is returned as an error.
 */
#include "setup/main_window.h"

#include <string>

#include "summon/window_states.h"

namespace marlovent::shell {
namespace {

host::Result<std::shared_ptr<host::Window>> main_window(host::Host& host) {
  auto window = host.window(host::kMainLabel);
  if (!window) return std::unexpected(std::string("window not found"));
  return window;
}

}  // namespace

host::Status show_main_window_interactive(host::Host& host) {
  // Once setup made the window code's shell, its state operation sets the
  // window's traits and mode as well.
  if (auto shell = summon::find_shell(host.state())) return summon::show_main_window_interactive(*shell);
  auto window = main_window(host);
  if (!window) return std::unexpected(window.error());
  // Showing comes first and focus last; the first step that fails ends the sequence and its error
  // is returned.
  for (auto step : {&host::Window::show, &host::Window::unminimize, &host::Window::set_focus}) {
    if (auto done = ((**window).*step)(); !done) return done;
  }
  return {};
}

host::Status start_hidden(host::Host& host) {
  if (auto shell = summon::find_shell(host.state())) return summon::start_hidden(*shell);
  auto window = main_window(host);
  if (!window) return std::unexpected(window.error());
  return (*window)->hide();
}

}  // namespace marlovent::shell
