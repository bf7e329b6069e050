#pragma once

#include <condition_variable>
#include <mutex>

namespace marlovent::platform::sim {

// Makes a scripted call hang until the test lets it go, so time-outs and
// abandoned threads can be tested without real time passing.
class Gate {
 public:
  void close();
  void open();
  // Returns at once while open; blocks while closed.
  void pass();
  int waiting() const;
  // Blocks until at least `count` threads are held in pass().
  void wait_for_waiting(int count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool closed_ = false;
  int waiting_ = 0;
};

}  // namespace marlovent::platform::sim
