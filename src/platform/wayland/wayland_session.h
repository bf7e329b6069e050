#pragma once

// One client connection to the Wayland compositor of the session, shared by
// the groups of the wayland backend. The compositor's globals are listed at
// connect; each group binds the ones it uses and attaches its listeners
// before start(). After start() one event thread owns the connection: every
// handler runs there, and the groups hand it their requests as tasks, so
// no protocol object is ever touched from two threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/expected.h"

struct wl_display;
struct wl_registry;
struct wl_interface;
struct wl_seat;

namespace marlovent::platform::wayland {

struct Global {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

class WaylandSession {
 public:
  // Connects to $WAYLAND_DISPLAY and lists the globals.
  static core::Expected<std::unique_ptr<WaylandSession>, std::string> connect();
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  bool offers(std::string_view interface) const;
  // Binds the first global of that interface at the lower of its version
  // and `version`; null when the compositor has none. Before start().
  void* bind(const wl_interface* interface, std::uint32_t version);
  std::uint32_t bound_version(std::string_view interface, std::uint32_t version) const;
  // The first seat, bound at connect; null when there is none.
  wl_seat* seat() const { return seat_; }

  // Before start(): handles everything the compositor sent in answer.
  bool roundtrip();
  void start();

  // Runs `task` on the event thread and returns once it ran; false, and
  // the task not run, when the connection is gone.
  bool call(const std::function<void()>& task);
  // Queues `task` for the event thread without waiting.
  void post(std::function<void()> task);
  // Waits until the compositor handled every request sent before, and the
  // events it sent meanwhile were handled; false when the connection broke
  // or it did not answer in time.
  bool sync();
  bool broken() const;

 private:
  WaylandSession(wl_display* display, wl_registry* registry);
  void run();
  void run_tasks();
  void wake();
  void sync_answered();
  bool on_event_thread() const { return std::this_thread::get_id() == thread_id_; }

  wl_display* display_;
  wl_registry* registry_;
  std::vector<Global> globals_;
  wl_seat* seat_ = nullptr;
  int wake_fd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable done_;
  struct Task {
    std::function<void()> body;
    std::shared_ptr<bool> ran;
  };
  std::vector<Task> tasks_;
  bool broken_ = false;
  // syncs_sent_ on the event thread only, syncs_answered_ under the mutex.
  std::uint64_t syncs_sent_ = 0;
  std::uint64_t syncs_answered_ = 0;
  bool stop_ = false;
  std::thread::id thread_id_{};
  std::thread thread_;

  friend struct RegistryListener;
  friend struct SyncListener;
};

}  // namespace marlovent::platform::wayland
