#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// The threads of the hooks and the watcher. In the program they run for the
// whole process; whoever holds this (setup's context) stops and joins them
// when it goes, so tests never leave a thread behind on a dead desktop.
namespace marlovent::summon {

// An unbounded queue from a hook to its event thread.
template <class T>
class Channel {
 public:
  void send(T item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // Waits for the next item; none once `stop` was requested.
  std::optional<T> receive(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return !items_.empty(); })) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<T> items_;
};

class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background();

  void spawn(std::function<void(std::stop_token)> body);
  void stop();
  // Sleeps in real time: the platform clock's sleep cannot be cut short,
  // and a virtual clock nobody advances would hold the thread for ever.
  // false once a stop was requested.
  static bool pause(std::stop_token stop, std::int64_t ms);

 private:
  std::vector<std::jthread> threads_;
};

}  // namespace marlovent::summon
