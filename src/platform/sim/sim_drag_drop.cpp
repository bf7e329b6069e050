/*
 * Answers drags from a queue of scripted outcomes and records what was dragged. Both drag calls go
 * through next_locked() first, and the payload is recorded only once that has given an outcome. A
 * drag scripted to fail is therefore recorded, while one from the wrong thread is not.
 */
#include "platform/sim/sim_drag_drop.h"

namespace marlovent::platform::sim {

core::Expected<bool, std::string> SimDragDrop::drag_text(std::u16string utf16z) {
  std::lock_guard lock(mutex_);
  const auto outcome = next_locked();
  if (!outcome) return std::unexpected(outcome.error());
  texts_.push_back(std::move(utf16z));
  switch (outcome->kind) {
    case SimDragOutcome::Kind::Dropped: return true;
    case SimDragOutcome::Kind::DroppedNone:
    // Both give false, so the caller cannot tell a refused drop from a cancel; only Failed is an
    // error.
    case SimDragOutcome::Kind::Cancelled: return false;
    case SimDragOutcome::Kind::Failed: return std::unexpected(outcome->message);
  }
  return false;
}

core::Expected<void, std::string> SimDragDrop::drag_image(const ImageDragData& data) {
  std::lock_guard lock(mutex_);
  const auto outcome = next_locked();
  if (!outcome) return std::unexpected(outcome.error());
  images_.push_back(data);
  // The void result has no place for "not dropped", so a cancelled image drag ends as success like
  // a dropped one.
  if (outcome->kind == SimDragOutcome::Kind::Failed) return std::unexpected(outcome->message);
  return {};
}

void SimDragDrop::script_next(SimDragOutcome outcome) {
  std::lock_guard lock(mutex_);
  outcomes_.push_back(std::move(outcome));
}

void SimDragDrop::set_main_thread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  main_thread_ = id;
}

std::vector<std::u16string> SimDragDrop::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

std::vector<ImageDragData> SimDragDrop::images() const {
  std::lock_guard lock(mutex_);
  return images_;
}

// The caller holds mutex_. The thread check comes before the queue is touched, so a refused drag
// uses up no scripted outcome.
core::Expected<SimDragOutcome, std::string> SimDragDrop::next_locked() {
  // A drag off the main thread would deadlock or crash a real drag loop.
  if (main_thread_ && *main_thread_ != std::this_thread::get_id()) {
    return std::unexpected(std::string(kOffMainThread));
  }
  if (outcomes_.empty()) return SimDragOutcome{};
  SimDragOutcome outcome = std::move(outcomes_.front());
  outcomes_.pop_front();
  return outcome;
}

}  // namespace marlovent::platform::sim
