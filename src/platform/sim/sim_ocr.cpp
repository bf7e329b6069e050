/*
 * Answers recognition with results scripted by path. Each call is recorded first, then passes the
 * gate, and only then looks up its answer.
 */
#include "platform/sim/sim_ocr.h"

#include <system_error>

namespace marlovent::platform::sim {

SimOcr::Result SimOcr::recognize_file(const std::filesystem::path& image) {
  std::error_code ec;
  // With the error code this overload reports failure instead of throwing; a query that fails
  // counts as not there.
  const bool existed = std::filesystem::exists(image, ec);
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({image, existed});
  }
  // Passed without the lock, so script() and calls() still work while a call hangs, and a result
  // scripted meanwhile is the one it returns.
  hang_.pass();
  std::lock_guard lock(mutex_);
  const auto it = by_path_.find(image);
  return it == by_path_.end() ? default_ : it->second;
}

void SimOcr::script(const std::filesystem::path& image, Result result) {
  std::lock_guard lock(mutex_);
  by_path_.insert_or_assign(image, std::move(result));
}

void SimOcr::set_default(Result result) {
  std::lock_guard lock(mutex_);
  default_ = std::move(result);
}

Gate& SimOcr::hang() { return hang_; }

std::vector<OcrCall> SimOcr::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace marlovent::platform::sim
