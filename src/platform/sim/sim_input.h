#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/input.h"
#include "platform/sim/keyboard_sink.h"
#include "platform/sim/sim_hooks.h"

namespace marlovent::platform::sim {

struct SentBatch {
  std::vector<InputEvent> events{};
  std::size_t accepted = 0;
};

// Records every batch and applies the accepted events to the focused field;
// keyboard hooks see them flagged as injected.
class SimInput final : public Input {
 public:
  SimInput(KeyboardSink& sink, SimHooks& hooks);

  std::size_t send(std::span<const InputEvent> events) override;

  // Every later batch accepts at most `n` events; nullopt accepts all.
  void accept_only(std::optional<std::size_t> n);
  std::vector<SentBatch> batches() const;
  // The accepted events of every batch, in order.
  std::vector<InputEvent> delivered() const;

 private:
  KeyboardSink& sink_;
  SimHooks& hooks_;
  // Held for a whole batch, so batches from two threads never interleave.
  mutable std::mutex mutex_;
  std::optional<std::size_t> accept_only_;
  std::vector<SentBatch> batches_;
};

}  // namespace marlovent::platform::sim
