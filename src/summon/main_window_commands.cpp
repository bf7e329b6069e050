/*
 * Makes the main window an ordinary one for the length of a drag and then brings back the mode it
 * had, and wraps this and the hide, restore and activate steps as commands. The start saves the
 * current mode in the shared WindowState and sets `dragging`; the finish acts only in that mode
 * and takes the saved value out again. The commands replace any error with one fixed message each
 * and succeed without doing anything to the windows when there is no shell.
 */
#include "summon/main_window_commands.h"

#include "core/perf_log.h"
#include "summon/window_states.h"
#include "summon/window_traits.h"

namespace marlovent::summon {
namespace {

// Leaves the window an ordinary, not topmost, activatable one.
host::Status make_ordinary(host::Window& main) {
  // The only step that can fail this call, and it comes first, so on failure the pointer settings
  // are untouched.
  if (auto done = main.set_skip_taskbar(true); !done) return done;
  set_main_window_click_through(main, false);
  core::discard(main.set_ignore_cursor_events(false),
                "a host without the hint keeps taking the pointer, which an ordinary window does");
  return {};
}

// The command's one message replaces the shell's error.
CommandOutcome with_message(host::Status status, std::string_view message) {
  if (!status) return std::unexpected(std::string(message));
  return {};
}

}  // namespace

host::Status begin_main_window_drag(Shell& shell) {
  auto main = shell.main_window();
  if (!main) return {};
  const WindowMode before = shell.state().current_mode();
  shell.state().mode_before_drag.store(static_cast<std::uint8_t>(before));
  if (auto done = make_ordinary(*main); !done) return done;
  if (before == WindowMode::shortcut_no_activate) {
    if (auto done = set_main_window_no_activate(shell, *main, false); !done) return done;
    set_window_topmost(*main, false, false);
  }
  // Must be set before the drag starts: end_main_window_drag, which undoes a failed start below,
  // does nothing in any other mode.
  set_window_mode(shell, WindowMode::dragging);
  core::log_perf_event("start_main_window_drag", 0.0, {{"previous_mode", std::string(window_mode_name(before))}});
  auto dragging = main->start_dragging();
  if (!dragging) core::discard(end_main_window_drag(shell), "the failed start of the drag is the error returned");
  return dragging;
}

host::Status end_main_window_drag(Shell& shell) {
  WindowState& state = shell.state();
  // A finish that arrives in another mode counts as success, so it cannot overwrite a mode set
  // since the drag began.
  if (state.current_mode() != WindowMode::dragging) return {};
  // The exchange reads the saved mode and leaves `hidden` in its place in one step.
  const auto taken = window_mode_from_raw(state.mode_before_drag.exchange(static_cast<std::uint8_t>(WindowMode::hidden)));
  switch (taken) {
    case WindowMode::shortcut_no_activate:
      if (auto done = restore_no_activate(shell); !done) return done;
      break;
    case WindowMode::interactive_search_or_settings: {
      auto main = shell.main_window();
      if (main) {
        if (auto done = make_ordinary(*main); !done) return done;
        if (auto done = set_main_window_no_activate(shell, *main, false); !done) return done;
        set_window_topmost(*main, false, false);
      }
      set_window_mode(shell, WindowMode::interactive_search_or_settings);
      break;
    }
    case WindowMode::pasting: set_window_mode(shell, WindowMode::pasting); break;
    // Saved when a drag began while the mode was already `dragging`. Restoring that would leave
    // the window in a drag that is over, so the no-activate mode is set.
    case WindowMode::dragging: set_window_mode(shell, WindowMode::shortcut_no_activate); break;
    case WindowMode::hidden: set_window_mode(shell, WindowMode::hidden); break;
  }
  core::log_perf_event("finish_main_window_drag", 0.0, {{"restored_mode", std::string(window_mode_name(taken))}});
  return {};
}

CommandOutcome start_main_window_drag(Shell* shell) {
  if (shell == nullptr) return {};
  return with_message(begin_main_window_drag(*shell), kDragStartFailed);
}

CommandOutcome finish_main_window_drag(Shell* shell) {
  if (shell == nullptr) return {};
  return with_message(end_main_window_drag(*shell), kDragFinishFailed);
}

CommandOutcome hide_marlo_vent_from_ui(Shell* shell) {
  core::log_perf_event("hide_marlo_vent_from_ui", 0.0);
  if (shell == nullptr) return {};
  // Without a tray nothing would bring a hidden main window back: closing
  // it takes away its popups only.
  if (!shell->host().tray().shown()) return with_message(hide_surface_popups(*shell), kHideFailed);
  return with_message(hide_all_windows(*shell), kHideFailed);
}

CommandOutcome restore_shortcut_no_activate_mode(Shell* shell) {
  if (shell == nullptr) return {};
  return with_message(restore_no_activate(*shell), kRestoreFailed);
}

CommandOutcome activate_main_window_for_interaction(Shell* shell) {
  if (shell == nullptr) return {};
  return with_message(activate_interactive(*shell), kActivateFailed);
}

}  // namespace marlovent::summon
