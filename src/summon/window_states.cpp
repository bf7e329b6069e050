#include "summon/window_states.h"

#include "core/perf_log.h"
#include "summon/app_windows.h"
#include "summon/placement.h"
#include "summon/window_traits.h"

namespace marlovent::summon {
namespace {

void log_success(std::string_view operation) { core::log_perf_event(operation, 0.0, {{"success", "true"}}); }

// Steps 2 to 4 that every shortcut show shares: skip-taskbar on (fails),
// click-through off, ignore-cursor-events off (ignored), no-activate on
// (fails).
host::Status prepare_no_activate(Shell& shell, host::Window& main, bool quick_paste) {
  if (auto done = main.set_skip_taskbar(true); !done) return done;
  // Where no key of the application in front can be taken, quick paste
  // takes the keyboard while it shows; the main view never does.
  core::discard(main.set_keyboard_while_shown(quick_paste), "a host without the keyboard hint still shows quick paste");
  set_main_window_click_through(main, false);
  core::discard(main.set_ignore_cursor_events(false),
                "a host without the hint keeps taking the pointer, which the shown window needs");
  return set_main_window_no_activate(shell, main, true);
}

// The paste target keeps the foreground after our window appeared, unless
// it sits in the topmost band itself (raising it would bury our window).
bool may_bring_target_forward(Shell& shell, platform::Wnd target) {
  return target && !shell.platform().desktop.topmost(target);
}

// Shows without activation, into the topmost band, and hands the
// foreground back to the target.
void show_floating(Shell& shell, host::Window& main, platform::Wnd target, bool bring_target) {
  core::discard(main.show_no_activate(), "the window's state is set again on the next show");
  set_window_topmost(main, true, true);
  if (bring_target && target != main.native()) (void)shell.platform().desktop.set_foreground(target);
}

}  // namespace

void set_window_mode(Shell& shell, WindowMode mode) {
  WindowState& state = shell.state();
  const std::uint8_t previous = state.mode.exchange(static_cast<std::uint8_t>(mode));
  if (previous == static_cast<std::uint8_t>(mode)) return;
  if (previous == static_cast<std::uint8_t>(WindowMode::hidden)) {
    state.shown_at_mono_ns.store(shell.platform().clock.mono().ns);
  }
  state.card_click.clear();
  state.quick_paste_shown.store(false);
  core::log_perf_event("window_mode_transition", 0.0,
                       {{"from", std::string(window_mode_name(previous))}, {"to", std::string(window_mode_name(mode))}});
  shell.swallow_rules_changed();
}

host::Status show_main_window_interactive(Shell& shell) {
  auto main = shell.main_window();
  if (!main) return {};
  if (auto done = main->set_skip_taskbar(true); !done) return done;
  core::discard(main->set_keyboard_while_shown(false), "a host without the keyboard hint still shows the window");
  set_main_window_click_through(*main, false);
  core::discard(main->set_ignore_cursor_events(false),
                "a host without the hint keeps taking the pointer, which the shown window needs");
  if (auto done = set_main_window_no_activate(shell, *main, false); !done) return done;
  if (auto done = main->set_always_on_top(false); !done) return done;
  set_window_topmost(*main, false, false);
  apply_saved_window_size(shell, *main);
  position_main_window(shell, *main);
  for (auto step : {&host::Window::show, &host::Window::unminimize, &host::Window::set_focus}) {
    if (auto done = ((*main).*step)(); !done) return done;
  }
  set_window_mode(shell, WindowMode::interactive_search_or_settings);
  return {};
}

host::Status show_shortcut_no_activate(Shell& shell, platform::Wnd target) {
  auto main = shell.main_window();
  if (!main) return {};
  core::log_perf_event("show_shortcut_no_activate_start", 0.0);
  const bool was_visible = window_visible(*main);
  const bool bring_target = may_bring_target_forward(shell, target);
  if (auto done = prepare_no_activate(shell, *main, false); !done) return done;
  apply_saved_window_size(shell, *main);
  position_main_window(shell, *main);
  show_floating(shell, *main, target, bring_target);
  if (was_visible) core::log_perf_event("shortcut_resync_visible_window", 0.0, {{"was_visible", "true"}});
  log_success("show_shortcut_no_activate_end");
  set_window_mode(shell, WindowMode::shortcut_no_activate);
  if (shell.state().quick_paste_shown.exchange(false)) shell.swallow_rules_changed();
  return {};
}

host::Status show_quick_paste_no_activate(Shell& shell, platform::Wnd target) {
  auto main = shell.main_window();
  if (!main) return {};
  core::log_perf_event("show_quick_paste_no_activate_start", 0.0);
  const bool bring_target = may_bring_target_forward(shell, target);
  if (auto done = prepare_no_activate(shell, *main, true); !done) return done;
  // Over the open main view the window is taken down first: moved while
  // shown, the toolkit keeps quick paste's place as the window's own and
  // lets the next show of the main view ignore its place.
  if (window_visible(*main)) core::discard(main->hide(), "a window moved while shown still shows quick paste");
  core::discard(main->set_size(host::Extent{host::Unit::Logical, QUICK_PASTE_WIDTH, QUICK_PASTE_HEIGHT}),
                "quick paste shown at another size is still usable");
  const auto size = main->outer_size();
  const platform::Size placed = size ? *size
                                     : platform::Size{static_cast<std::int32_t>(QUICK_PASTE_WIDTH),
                                                      static_cast<std::int32_t>(QUICK_PASTE_HEIGHT)};
  if (const auto point = position_near_cursor(shell, *main, placed.width, placed.height)) {
    place_for_quick_paste(shell, *main, *point);
  }
  show_floating(shell, *main, target, bring_target);
  log_success("show_quick_paste_no_activate_end");
  set_window_mode(shell, WindowMode::shortcut_no_activate);
  // Its keys are taken from the application in front from now on.
  shell.state().quick_paste_shown.store(true);
  shell.swallow_rules_changed();
  return {};
}

host::Status restore_no_activate(Shell& shell) {
  auto main = shell.main_window();
  if (!main) return {};
  if (!window_visible(*main)) return {};
  set_main_window_click_through(*main, false);
  core::discard(main->set_ignore_cursor_events(false),
                "a host without the hint keeps taking the pointer, which the shown window needs");
  if (auto done = set_main_window_no_activate(shell, *main, true); !done) return done;
  set_window_topmost(*main, true, true);
  set_window_mode(shell, WindowMode::shortcut_no_activate);
  log_success("restore_no_activate");
  return {};
}

host::Status activate_interactive(Shell& shell) {
  auto main = shell.main_window();
  if (!main) return {};
  if (auto done = main->set_skip_taskbar(true); !done) return done;
  core::discard(main->set_keyboard_while_shown(false), "a host without the keyboard hint still shows the window");
  set_main_window_click_through(*main, false);
  core::discard(main->set_ignore_cursor_events(false),
                "a host without the hint keeps taking the pointer, which the shown window needs");
  if (auto done = set_main_window_no_activate(shell, *main, false); !done) return done;
  for (auto step : {&host::Window::show, &host::Window::unminimize, &host::Window::set_focus}) {
    if (auto done = ((*main).*step)(); !done) return done;
  }
  set_window_mode(shell, WindowMode::interactive_search_or_settings);
  log_success("activate_interactive");
  return {};
}

host::Status start_hidden(Shell& shell) {
  auto main = shell.main_window();
  if (!main) return {};
  if (auto done = main->set_skip_taskbar(true); !done) return done;
  set_main_window_click_through(*main, true);
  core::discard(main->set_ignore_cursor_events(true), "click-through is set beside it; this hint only adds to it");
  if (auto done = main->hide(); !done) return done;
  set_window_mode(shell, WindowMode::hidden);
  return {};
}

host::Status hide_surface_popups(Shell& shell) {
  for (const std::string_view label : SURFACE_WINDOW_LABELS) {
    auto popup = shell.window(label);
    if (!popup) continue;
    core::discard(popup->set_focusable(false), "hiding goes on: a popup that keeps a hint is hidden anyway");
    core::discard(popup->set_ignore_cursor_events(true), "hiding goes on: a popup that keeps a hint is hidden anyway");
    core::discard(popup->set_always_on_top(false), "hiding goes on: a popup that keeps a hint is hidden anyway");
    set_window_topmost(*popup, false, false);
    core::discard(popup->hide(), "the other popups are hidden all the same; the next hide tries again");
  }
  return {};
}

host::Status hide_all_windows(Shell& shell) {
  set_window_mode(shell, WindowMode::hidden);
  shell.state().card_click.clear();
  auto main = shell.main_window();
  if (main) (void)shell.emit_all(SURFACE_WILL_HIDE_EVENT.name, SURFACE_WILL_HIDE_EVENT.payload());
  core::discard(hide_surface_popups(shell), "the main window is hidden all the same; the next hide tries again");
  if (!main) return {};
  core::discard(set_main_window_no_activate(shell, *main, false),
                "hiding goes on: a window that keeps a hint is hidden anyway");
  core::discard(main->set_keyboard_while_shown(false), "hiding goes on: a window that keeps a hint is hidden anyway");
  core::discard(main->set_focusable(false), "hiding goes on: a window that keeps a hint is hidden anyway");
  core::discard(main->set_ignore_cursor_events(true), "hiding goes on: a window that keeps a hint is hidden anyway");
  set_main_window_click_through(*main, true);
  core::discard(main->set_skip_taskbar(true), "hiding goes on: a window that keeps a hint is hidden anyway");
  core::discard(main->set_always_on_top(false), "hiding goes on: a window that keeps a hint is hidden anyway");
  set_window_topmost(*main, false, false);
  return main->hide();
}

}  // namespace marlovent::summon
