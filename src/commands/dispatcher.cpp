#include "commands/dispatcher.h"

#include <algorithm>

#include "core/named_thread.h"
#include "core/perf_log.h"

namespace marlovent::commands {

void DetachedThreadRuntime::spawn(std::function<void()> task) {
  auto started = core::spawn_detached_thread("marlovent-async-task", task);
  // Without a thread the task still has to answer its call.
  if (!started) task();
}

Dispatcher::Dispatcher(std::vector<CommandBinding> table, std::shared_ptr<core::StateRegistry> registry,
                       std::shared_ptr<AsyncRuntime> runtime)
    : table_(std::move(table)), registry_(std::move(registry)), runtime_(std::move(runtime)) {
  std::sort(table_.begin(), table_.end(),
            [](const CommandBinding& a, const CommandBinding& b) { return a.name < b.name; });
}

const CommandBinding* Dispatcher::find(std::string_view name) const {
  const auto found = std::lower_bound(table_.begin(), table_.end(), name,
                                      [](const CommandBinding& b, std::string_view n) { return b.name < n; });
  if (found == table_.end() || found->name != name) return nullptr;
  return &*found;
}

bool Dispatcher::dispatch_command(CommandCall&& call) const {
  const CommandBinding* binding = find(call.name);
  if (binding == nullptr) return false;
  // With the timing log on, every call is counted, so an idle window's
  // traffic can be read from it.
  if (core::perf_enabled()) core::log_perf_event("command", 0.0, {{"name", std::string{call.name}}});
  if (binding->async) {
    runtime_->spawn([binding, registry = registry_, call = std::move(call)]() { binding->handler(call, *registry); });
    return true;
  }
  binding->handler(call, *registry_);
  return true;
}

}  // namespace marlovent::commands
