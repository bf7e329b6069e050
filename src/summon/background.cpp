/*
 * Runs each body on its own thread; stopping asks every thread to stop before joining the first,
 * so their shutdowns overlap.
 */
#include "summon/background.h"

namespace marlovent::summon {

Background::~Background() { stop(); }

void Background::spawn(std::function<void(std::stop_token)> body) { threads_.emplace_back(std::move(body)); }

void Background::stop() {
  for (auto& thread : threads_) thread.request_stop();
  threads_.clear();  // joins
}

bool Background::pause(std::stop_token stop, std::int64_t ms) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a wake-up without a cause cannot end the pause early.
  never.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  return !stop.stop_requested();
}

}  // namespace marlovent::summon
