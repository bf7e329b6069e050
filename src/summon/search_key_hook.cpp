/*
 * Takes chosen key presses from the application in front while the main window floats, and passes
 * them to the page as events. The hook thread only decides and queues a request; a second task
 * receives it and emits the event, which keeps that work out of the hook procedure. The same two
 * conditions govern the decision and the chord list given to the keyboard backend, and that list
 * is published again whenever the shell reports a change.
 */
#include "summon/search_key_hook.h"

#include <algorithm>
#include <iterator>

#include "core/perf_log.h"
#include "summon/app_windows.h"
#include "summon/quick_paste_keys.h"

namespace marlovent::summon {

bool SearchKeyHook::search_allowed() {
  WindowState& state = shell_.state();
  if (state.current_mode() != WindowMode::shortcut_no_activate || !state.main_window_known.load()) return false;
  if (state.native_dialog_active.load()) return false;
  auto main = shell_.main_window();
  return main && window_visible(*main);
}

bool SearchKeyHook::quick_paste_allowed() { return shell_.state().quick_paste_shown.load() && search_allowed(); }

bool SearchKeyHook::on_key(const platform::KeyEvent& event) {
  // There is no latch on this branch, so the auto-repeats of a held key are each sent, and holding
  // an arrow keeps moving. Injected presses are not taken here.
  if (event.down && !event.injected && quick_paste_allowed()) {
    if (auto key = quick_paste_key(event)) {
      requests_.send(QuickPasteKey{std::move(*key)});
      return true;
    }
  }
  std::atomic<bool>& latch = shell_.state().search_key_latch;
  if (!event.down) {
    // Releasing either key of Ctrl+F ends the press, so the next key-down counts as new. The
    // release itself is passed on.
    if (platform::is_ctrl_key(event.vk) || event.vk == platform::VK_F) latch.store(false);
    return false;
  }
  if (event.vk != platform::VK_F) return false;
  const platform::Mods& held = event.held;
  if (!search_allowed() || !held.ctrl || held.alt || held.shift || held.win) {
    latch.store(false);
    return false;
  }
  // The exchange returns the earlier value, so three key-downs from one held press send one
  // request while all three are swallowed.
  if (!latch.exchange(true)) requests_.send(OpenSearch{});
  // The auto-repeats of a held F are swallowed too.
  return true;
}

std::vector<platform::Chord> SearchKeyHook::swallowed_chords() {
  if (!search_allowed()) return {};
  std::vector<platform::Chord> chords{platform::Chord{platform::VK_F, platform::Mods{.ctrl = true}}};
  if (quick_paste_allowed()) std::ranges::copy(quick_paste_chords(), std::back_inserter(chords));
  return chords;
}

void SearchKeyHook::handle(const KeyHookRequest& request) {
  auto main = shell_.main_window();
  if (!main || !window_visible(*main)) return;
  if (const auto* key = std::get_if<QuickPasteKey>(&request)) {
    // A press queued just before the view went is dropped.
    if (quick_paste_allowed())
      (void)shell_.emit_all(QUICK_PASTE_KEY_EVENT.name, QUICK_PASTE_KEY_EVENT.payload({key->key}));
    return;
  }
  (void)shell_.emit_all(SHORTCUT_OPEN_SEARCH_EVENT.name, SHORTCUT_OPEN_SEARCH_EVENT.payload());
}

void spawn_search_key_hook(const std::shared_ptr<Shell>& shell, Background& background) {
  // The exchange lets one caller through, even if two arrive together.
  if (shell->state().search_key_hook_started.exchange(true)) return;
  auto hook = std::make_shared<SearchKeyHook>(*shell);
  background.spawn([shell, hook](std::stop_token stop) {
    while (auto request = hook->requests().receive(stop)) hook->handle(*request);
  });
  background.spawn([shell, hook](std::stop_token stop) {
    auto installed = shell->platform().hooks.install_keyboard();
    if (!installed) {
      // Lets a later call try the installation again.
      shell->state().search_key_hook_started.store(false);
      core::log_perf_event("shortcut_search_key_hook_install", 0.0, {{"success", "false"}});
      return;
    }
    core::log_perf_event("shortcut_search_key_hook_install", 0.0, {{"success", "true"}});
    std::shared_ptr<platform::KeyboardHook> keyboard = std::move(*installed);
    // A backend that grabs keys ahead of time (X11) is told again whenever
    // the mode, the visibility or the dialog flag change.
    const auto publish = [hook, weak = std::weak_ptr<platform::KeyboardHook>(keyboard)] {
      // The listener stays registered with the shell, so it holds the keyboard hook weakly and
      // does nothing once the hook thread has let it go.
      auto live = weak.lock();
      if (!live) return;
      live->set_swallowed_chords(hook->swallowed_chords());
      live->swallow_rules_changed();
    };
    shell->add_swallow_rules_listener(publish);
    // Gives the backend its first list without waiting for a change. The listener is registered
    // before this, so a change in between is not missed.
    publish();
    // The loop below sleeps in wait() and would not notice a stop request without this wake.
    std::stop_callback wake(stop, [&keyboard] { keyboard->wake(); });
    const std::function<bool(const platform::KeyEvent&)> handler = [&hook](const platform::KeyEvent& e) {
      return hook->on_key(e);
    };
    while (!stop.stop_requested()) {
      keyboard->wait();
      while (keyboard->step(handler)) {
      }
    }
  });
}

}  // namespace marlovent::summon
