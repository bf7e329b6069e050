#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marlovent::host {

// A fixed set of threads that run page calls. A task that blocks (a paste
// waits ≥ 160 ms, a dialog until the user answers) holds one thread; the
// others go on.
class WorkerPool {
 public:
  WorkerPool(std::size_t threads, std::string thread_name);
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // `drop` runs instead of `task` when the pool stops before the task ran.
  // false when the pool has stopped (neither runs).
  bool post(std::function<void()> task, std::function<void()> drop);
  void stop();

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> drop;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace marlovent::host
