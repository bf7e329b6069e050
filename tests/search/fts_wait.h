#pragma once

#include <chrono>
#include <thread>

#include "storage/fts_rebuild.h"

namespace marlovent::test_support {

// Waits until no background full-text rebuild runs. The bound only stops a
// hung test; it asserts nothing about speed.
inline bool wait_for_fts_rebuild_idle(std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (storage::fts_rebuild_running().load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace marlovent::test_support
