/*
 * Hides the program's windows when a mouse button goes down outside them, and holds that back
 * around native file dialogs. One background task owns the watcher and feeds it from a mouse hook
 * or, where none can be installed, from a timed sampling loop; both routes end in the same inside
 * test. The dialog functions write a flag and a deadline into the shell's window state, and the
 * watcher reads both before it hides.
 */
#include "summon/outside_click.h"

#include <limits>
#include <stop_token>

#include "core/perf_log.h"
#include "platform/vk.h"
#include "summon/app_windows.h"
#include "summon/placement.h"
#include "summon/window_states.h"

namespace marlovent::summon {
namespace {

// A clock before 1970 gives 0; casting the negative value directly would wrap to a huge number
// that lies past nearly every deadline.
std::uint64_t unix_ms_or_zero(core::Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

OutsideClickWatcher::OutsideClickWatcher(Shell& shell)
    : shell_(shell), visible_since_(shell.platform().clock.mono()), previous_down_(any_button_down()) {}

bool OutsideClickWatcher::any_button_down() {
  platform::Desktop& desktop = shell_.platform().desktop;
  for (const platform::Vk button : {platform::VK_LBUTTON, platform::VK_RBUTTON, platform::VK_MBUTTON}) {
    if (desktop.key_down(button)) return true;
  }
  return false;
}

std::int64_t OutsideClickWatcher::poll() {
  auto main = shell_.main_window();
  if (!main) return OUTSIDE_CLICK_POLL_HIDDEN_MS;
  if (!window_visible(*main)) {
    previous_down_ = any_button_down();
    seen_visible_ = false;
    return OUTSIDE_CLICK_POLL_HIDDEN_MS;
  }
  core::Clock& clock = shell_.platform().clock;
  if (!seen_visible_) {
    // Each new showing starts a 250 ms wait. With samples 90 ms apart, those at 0, 90 and 180 ms
    // are too early and the one at 270 ms is the first that can hide. The buttons are sampled
    // again here so that one already held at the show is not taken for a new press.
    visible_since_ = core::Mono{clock.mono().ns + OUTSIDE_CLICK_ARM_DELAY_MS * 1'000'000};
    previous_down_ = any_button_down();
  }
  const bool down = any_button_down();
  seen_visible_ = true;
  // A press is a button down now with none down at the last sample. One made while suppressed or
  // too early is used up by the update of previous_down_ below, so holding it does not hide the
  // windows later.
  if (!suppressed() && down && !previous_down_ && clock.mono() >= visible_since_) {
    if (const auto cursor = shell_.platform().desktop.cursor()) {
      hide_unless_inside({round_cursor_coordinate(cursor->x), round_cursor_coordinate(cursor->y)});
    }
  }
  previous_down_ = down;
  return OUTSIDE_CLICK_POLL_VISIBLE_MS;
}

bool OutsideClickWatcher::suppressed() {
  const WindowState& state = shell_.state();
  return state.native_dialog_active.load() ||
         unix_ms_or_zero(shell_.platform().clock) < state.outside_click_suppress_until.load();
}

void OutsideClickWatcher::hide_unless_inside(platform::Point point) {
  if (point_in_app_windows(shell_, point)) return;
  core::log_perf_event("outside_click_hide", 0.0);
  core::discard(hide_all_windows(shell_), "a click has nobody to tell; the next one hides again");
  // Makes the next visible sample start a fresh wait, even if no sample fell while the window was
  // hidden.
  seen_visible_ = false;
}

void OutsideClickWatcher::on_mouse(const platform::MouseEvent& event) {
  using platform::MouseMsg;
  if (event.msg != MouseMsg::LeftDown && event.msg != MouseMsg::RightDown && event.msg != MouseMsg::MiddleDown) return;
  auto main = shell_.main_window();
  if (!main || !window_visible(*main)) return;
  // The hooked route never runs poll(), so it counts from the show time kept in the shared state
  // instead of visible_since_.
  const std::int64_t armed_at = shell_.state().shown_at_mono_ns.load() + OUTSIDE_CLICK_ARM_DELAY_MS * 1'000'000;
  if (shell_.platform().clock.mono().ns < armed_at || suppressed()) return;
  hide_unless_inside(event.pt);
}

void spawn_outside_click_watcher(const std::shared_ptr<Shell>& shell, Background& background) {
  background.spawn([shell](std::stop_token stop) {
    OutsideClickWatcher watcher(*shell);
    if (auto hook = shell->platform().hooks.install_mouse()) {
      // The thread sleeps in wait(), so a stop request has to wake it. Being declared after the
      // hook, the callback is destroyed first and cannot touch a dead hook.
      std::stop_callback wake(stop, [&hook] { (*hook)->wake(); });
      while (!stop.stop_requested()) {
        (*hook)->wait();
        while ((*hook)->step([&watcher](const platform::MouseEvent& event) { watcher.on_mouse(event); })) {
        }
      }
      return;
    }
    for (;;) {
      const std::int64_t pause = watcher.poll();
      // Hidden: nothing to sample until the window shows, and a host that
      // says when it does spares the samples; the next poll then takes
      // the buttons as they are at the show.
      if (pause == OUTSIDE_CLICK_POLL_HIDDEN_MS) {
        if (auto main = shell->main_window()) {
          // No answer means the host cannot tell, and the timed pause below is used. False ends
          // the task; true samples again at once.
          if (const auto shown = main->wait_until_visible(stop)) {
            if (!*shown) return;
            continue;
          }
        }
      }
      if (!Background::pause(stop, pause)) return;
    }
  });
}

void set_native_file_dialog_active(Shell& shell, bool active) {
  WindowState& state = shell.state();
  state.native_dialog_active.store(active);
  if (active) {
    state.outside_click_suppress_until.store(0);
  } else {
    const std::int64_t now = shell.platform().clock.unix_ms();
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t until = OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS;
    if (now >= 0) {
      const auto n = static_cast<std::uint64_t>(now);
      // Compared by subtraction because the sum itself could wrap. A clock at 10000 gives 13000.
      until = n > top - OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS ? top : n + OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS;
    }
    state.outside_click_suppress_until.store(until);
  }
  // The key hook's conditions include the dialog flag, so listeners run after the store and read
  // the new value.
  shell.swallow_rules_changed();
}

}  // namespace marlovent::summon

namespace marlovent::summon {

void set_native_file_dialog_active(Shell& shell, bool active, std::string_view page_label) {
  if (active) shell.set_dialog_page(std::string(page_label));
  set_native_file_dialog_active(shell, active);
}

void clear_dialog_flag_of_page(Shell& shell, std::string_view page_label) {
  // The label outlives the dialog, so the flag is tested too; otherwise a later reload of that
  // page would start another 3000 ms of grace.
  if (!shell.state().native_dialog_active.load() || shell.dialog_page() != page_label) return;
  set_native_file_dialog_active(shell, false);
}

}  // namespace marlovent::summon
