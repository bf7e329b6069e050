#pragma once

// How much one source may add to the history. A program that takes the
// clipboard again and again (at every read of ours, as a buggy or hostile
// one can) would otherwise push the user's items out of the history within
// a minute. A source that has added FLOOD_MAX_ITEMS within FLOOD_WINDOW_MS
// is paused: none of its copies is stored until it has made none for
// FLOOD_CALM_MS. Safe to use from the reading and the storing thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace marlovent::clipboard {

inline constexpr std::size_t FLOOD_MAX_ITEMS = 5;
inline constexpr std::int64_t FLOOD_WINDOW_MS = 1000;
inline constexpr std::int64_t FLOOD_CALM_MS = 3000;

class FloodGuard {
 public:
  // A copy of the source came: whether the source is paused. A paused
  // source that made no copy for FLOOD_CALM_MS is resumed here; every copy
  // of a paused one puts its resumption off.
  bool paused(std::string_view source, core::Mono now);
  // The source added an item; true when that pauses it, which is the one
  // time to tell the user.
  bool added(std::string_view source, core::Mono now);

 private:
  struct Source {
    std::deque<core::Mono> added;
    bool paused = false;
    core::Mono last{};
  };
  std::mutex mutex_;
  std::map<std::string, Source, std::less<>> sources_;
};

}  // namespace marlovent::clipboard
