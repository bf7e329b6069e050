#include "summon/outside_click.h"

#include <limits>

#include "core/perf_log.h"
#include "platform/vk.h"
#include "summon/app_windows.h"
#include "summon/placement.h"
#include "summon/window_states.h"

namespace marlovent::summon {
namespace {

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
    visible_since_ = core::Mono{clock.mono().ns + OUTSIDE_CLICK_ARM_DELAY_MS * 1'000'000};
    previous_down_ = any_button_down();
  }
  const WindowState& state = shell_.state();
  const bool suppressed =
      state.native_dialog_active.load() || unix_ms_or_zero(clock) < state.outside_click_suppress_until.load();
  const bool down = any_button_down();
  seen_visible_ = true;
  if (!suppressed && down && !previous_down_ && clock.mono() >= visible_since_) {
    if (const auto cursor = shell_.platform().desktop.cursor()) {
      const platform::Point point{round_cursor_coordinate(cursor->x), round_cursor_coordinate(cursor->y)};
      if (!point_in_app_windows(shell_, point)) {
        core::log_perf_event("outside_click_hide", 0.0);
        (void)hide_all_windows(shell_);
        seen_visible_ = false;
      }
    }
  }
  previous_down_ = down;
  return OUTSIDE_CLICK_POLL_VISIBLE_MS;
}

void spawn_outside_click_watcher(const std::shared_ptr<Shell>& shell, Background& background) {
  background.spawn([shell](std::stop_token stop) {
    OutsideClickWatcher watcher(*shell);
    for (;;) {
      const std::int64_t pause = watcher.poll();
      // Hidden: nothing to sample until the window shows, and a host that
      // says when it does spares the samples; the next poll then takes
      // the buttons as they are at the show.
      if (pause == OUTSIDE_CLICK_POLL_HIDDEN_MS) {
        if (auto main = shell->main_window()) {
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
      until = n > top - OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS ? top : n + OUTSIDE_CLICK_GRACE_AFTER_DIALOG_MS;
    }
    state.outside_click_suppress_until.store(until);
  }
  shell.swallow_rules_changed();
}

}  // namespace marlovent::summon

namespace marlovent::summon {

void set_native_file_dialog_active(Shell& shell, bool active, std::string_view page_label) {
  if (active) shell.set_dialog_page(std::string(page_label));
  set_native_file_dialog_active(shell, active);
}

void clear_dialog_flag_of_page(Shell& shell, std::string_view page_label) {
  if (!shell.state().native_dialog_active.load() || shell.dialog_page() != page_label) return;
  set_native_file_dialog_active(shell, false);
}

}  // namespace marlovent::summon
