/*
 * Keeps, under one mutex, the recent addition times and a paused flag for each source key. `added`
 * sets the flag and `paused` clears it, so a paused source resumes only if `paused` is asked about
 * its next copy.
 */
#include "clipboard/flood_guard.h"

namespace marlovent::clipboard {

namespace {

bool within(core::Mono from, core::Mono to, std::int64_t ms) {
  return core::elapsed_ms(from, to) < static_cast<double>(ms);
}

}  // namespace

bool FloodGuard::paused(std::string_view key, core::Mono now) {
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(key);
  if (found == sources_.end() || !found->second.paused) return false;
  Source& source = found->second;
  if (within(source.last, now, FLOOD_CALM_MS)) {
    source.last = now;
    return true;
  }
  source.paused = false;
  source.added.clear();
  return false;
}

bool FloodGuard::added(std::string_view key, core::Mono now) {
  std::lock_guard lock(mutex_);
  auto found = sources_.find(key);
  if (found == sources_.end()) {
    // Sources that went quiet are forgotten, so a stream of new processes
    // cannot grow the table.
    if (sources_.size() >= 64) {
      std::erase_if(sources_, [&](const auto& entry) {
        return !entry.second.paused && !within(entry.second.last, now, FLOOD_WINDOW_MS);
      });
    }
    found = sources_.emplace(std::string(key), Source{}).first;
  }
  Source& source = found->second;
  source.last = now;
  if (source.paused) return false;
  while (!source.added.empty() && !within(source.added.front(), now, FLOOD_WINDOW_MS)) source.added.pop_front();
  source.added.push_back(now);
  // Five additions at 0, 200, 400, 600 and 800 ms pause the source. With the fifth at 1000 ms, the
  // first is no longer within the window and was dropped above, which leaves four.
  if (source.added.size() < FLOOD_MAX_ITEMS) return false;
  source.paused = true;
  return true;
}

}  // namespace marlovent::clipboard
