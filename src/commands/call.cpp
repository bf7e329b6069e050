#include "commands/call.h"

namespace marlovent::commands {

// A second answer is a programming error; it is dropped rather than sent, so
// a page never sees two outcomes for one call.
void Reply::resolve(std::string json_text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->resolve(std::move(json_text));
}

void Reply::reject(std::string message) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->reject(std::move(message));
}

}  // namespace marlovent::commands
