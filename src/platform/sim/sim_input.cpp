/*
 * Records each batch with the number of events accepted, then hands those events one by one to the
 * sink and echoes what the sink returns to the keyboard hooks.
 */
#include "platform/sim/sim_input.h"

#include <algorithm>

namespace marlovent::platform::sim {

SimInput::SimInput(KeyboardSink& sink, SimHooks& hooks) : sink_(sink), hooks_(hooks) {}

std::size_t SimInput::send(std::span<const InputEvent> events) {
  std::lock_guard lock(mutex_);
  // With a limit of 2, a batch of five gives 2 and a batch of one gives 1. The minimum also keeps
  // first() inside the span.
  const std::size_t accepted = accept_only_ ? std::min(*accept_only_, events.size()) : events.size();
  batches_.push_back({std::vector<InputEvent>(events.begin(), events.end()), accepted});
  // The sink gets the event before any hook hears of it, so a hook that swallows the echo cannot
  // hold it back.
  for (const InputEvent& e : events.first(accepted)) hooks_.echo_injected(sink_.inject(e));
  return accepted;
}

void SimInput::accept_only(std::optional<std::size_t> n) {
  std::lock_guard lock(mutex_);
  accept_only_ = n;
}

std::vector<SentBatch> SimInput::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<InputEvent> SimInput::delivered() const {
  std::lock_guard lock(mutex_);
  std::vector<InputEvent> out;
  for (const SentBatch& b : batches_) out.insert(out.end(), b.events.begin(), b.events.begin() + b.accepted);
  return out;
}

}  // namespace marlovent::platform::sim
