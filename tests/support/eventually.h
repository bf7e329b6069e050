#pragma once

// Waiting in a test for a state another thread brings about: the wait ends
// as soon as the state is there, and the limit is only the ceiling for a
// machine that is busy with other work.

#include <chrono>
#include <thread>

namespace marlovent::test_support {

inline constexpr std::chrono::seconds kPatience{60};

// True once `ready()` holds; false when it still does not after `limit`.
template <class Ready>
bool eventually(Ready&& ready, std::chrono::steady_clock::duration limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return static_cast<bool>(ready());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace marlovent::test_support
