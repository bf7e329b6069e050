/*
 * Starts posted tasks in arrival order on a fixed number of threads; stop() takes queue and
 * threads out under the mutex and settles them outside it, so a second call finds nothing left to
 * do.
 */
#include "hosts/worker_pool.h"

#include <utility>

#include "core/named_thread.h"

namespace marlovent::host {

WorkerPool::WorkerPool(std::size_t threads, std::string thread_name) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, name = thread_name] {
      core::set_current_thread_name(name);
      loop();
    });
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(std::function<void()> task, std::function<void()> drop) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back({std::move(task), std::move(drop)});
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<Task> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
    threads.swap(threads_);
  }
  ready_.notify_all();
  // Drops run before the joins, so queued callers need not wait for a long running task.
  for (Task& task : dropped) {
    if (task.drop) task.drop();
  }
  for (std::thread& thread : threads) {
    // A task may call stop() itself, and a thread cannot join itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

void WorkerPool::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // An empty queue here means stopping, as the wait ends only for that or a task.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task.run();
  }
}

}  // namespace marlovent::host
