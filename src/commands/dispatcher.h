#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "commands/binding.h"
#include "commands/call.h"
#include "core/state_registry.h"

namespace marlovent::commands {

// Where the asynchronous commands run. The host provides its own; the
// default starts one detached thread per task.
class AsyncRuntime {
 public:
  virtual ~AsyncRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

class DetachedThreadRuntime final : public AsyncRuntime {
 public:
  void spawn(std::function<void()> task) override;
};

class Dispatcher {
 public:
  Dispatcher(std::vector<CommandBinding> table, std::shared_ptr<core::StateRegistry> registry,
             std::shared_ptr<AsyncRuntime> runtime = std::make_shared<DetachedThreadRuntime>());

  // Takes the call when its name matches a command exactly and answers it
  // (now, or later for an asynchronous command); returns false and leaves
  // the call unanswered otherwise, so the host can say it was not found.
  bool dispatch_command(CommandCall&& call) const;

  const CommandBinding* find(std::string_view name) const;
  const std::vector<CommandBinding>& table() const { return table_; }
  core::StateRegistry& registry() const { return *registry_; }

 private:
  std::vector<CommandBinding> table_;  // sorted by name
  std::shared_ptr<core::StateRegistry> registry_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

}  // namespace marlovent::commands
