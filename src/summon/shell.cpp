/*
 * Gives the summon code one access point to the host's windows, settings, events and main thread,
 * and holds the swallow listeners and the dialog page's label. Each of those two has its own
 * mutex.
 */
#include "summon/shell.h"

#include <string>

namespace marlovent::summon {

Shell::Shell(host::Host& host, platform::Platform platform) : host_(host), platform_(platform) {}

std::shared_ptr<host::Window> Shell::window(std::string_view label) { return host_.window(label); }

std::shared_ptr<storage::SettingsRepository> Shell::settings() {
  return host_.state().try_get<storage::SettingsRepository>();
}

bool Shell::emit_all(std::string_view event, const core::Json& payload) {
  return host_.emit_all(std::string(event), payload);
}

void Shell::on_main(std::function<void()> task) {
  // On the main thread the task has finished when this returns; from another thread it is handed
  // to the host.
  if (host_.on_main_thread()) {
    task();
  } else {
    (void)host_.run_on_main(std::move(task));
  }
}

void Shell::add_swallow_rules_listener(std::function<void()> listener) {
  std::lock_guard lock(listeners_mutex_);
  swallow_listeners_.push_back(std::move(listener));
}

void Shell::swallow_rules_changed() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    // Listeners are copied and then called without the lock, so one may add another; the newcomer
    // first runs at the next change.
    listeners = swallow_listeners_;
  }
  for (const auto& listener : listeners) listener();
}

void Shell::set_dialog_page(std::string label) {
  std::lock_guard lock(dialog_mutex_);
  dialog_page_ = std::move(label);
}

std::string Shell::dialog_page() {
  std::lock_guard lock(dialog_mutex_);
  return dialog_page_;
}

std::shared_ptr<Shell> find_shell(const core::StateRegistry& registry) { return registry.try_get<Shell>(); }

}  // namespace marlovent::summon
