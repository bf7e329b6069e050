#include "platform/wayland/wayland_session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/named_thread.h"

namespace marlovent::platform::wayland {

struct RegistryListener {
  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<WaylandSession*>(data)->globals_.push_back(Global{name, interface, version});
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kListener{&global, &global_remove};
};

namespace {

// The compositor answers a sync at once unless it is stuck; a loaded
// machine still answers within seconds.
constexpr auto kSyncTimeout = std::chrono::seconds(10);

}  // namespace

struct SyncListener {
  static void done(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<WaylandSession*>(data)->sync_answered();
  }
};
static constexpr wl_callback_listener kSyncListener{&SyncListener::done};

core::Expected<std::unique_ptr<WaylandSession>, std::string> WaylandSession::connect() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::unexpected(std::string("cannot connect to the Wayland compositor"));
  wl_registry* registry = wl_display_get_registry(display);
  std::unique_ptr<WaylandSession> session(new WaylandSession(display, registry));
  wl_registry_add_listener(registry, &RegistryListener::kListener, session.get());
  if (!session->roundtrip()) return std::unexpected(std::string("the Wayland compositor did not answer"));
  session->seat_ = static_cast<wl_seat*>(session->bind(&wl_seat_interface, 1));
  return session;
}

WaylandSession::WaylandSession(wl_display* display, wl_registry* registry)
    : display_(display), registry_(registry), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaylandSession::~WaylandSession() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  // The compositor drops every object of ours with the connection.
  wl_display_disconnect(display_);
}

bool WaylandSession::offers(std::string_view interface) const {
  return std::ranges::any_of(globals_, [&](const Global& g) { return g.interface == interface; });
}

std::uint32_t WaylandSession::bound_version(std::string_view interface, std::uint32_t version) const {
  for (const Global& g : globals_) {
    if (g.interface == interface) return std::min(g.version, version);
  }
  return 0;
}

void* WaylandSession::bind(const wl_interface* interface, std::uint32_t version) {
  for (const Global& g : globals_) {
    if (g.interface != interface->name) continue;
    return wl_registry_bind(registry_, g.name, interface, std::min(g.version, version));
  }
  return nullptr;
}

bool WaylandSession::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

void WaylandSession::start() {
  thread_ = std::thread([this] {
    core::set_current_thread_name("wayland-events");
    run();
  });
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return thread_id_ != std::thread::id{} || broken_; });
}

bool WaylandSession::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

void WaylandSession::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

void WaylandSession::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (broken_ || stop_) return;
    tasks_.push_back(Task{std::move(task), nullptr});
  }
  wake();
}

bool WaylandSession::call(const std::function<void()>& task) {
  if (on_event_thread()) {
    task();
    return true;
  }
  auto ran = std::make_shared<bool>(false);
  {
    std::lock_guard lock(mutex_);
    if (broken_ || stop_ || !thread_.joinable()) return false;
    tasks_.push_back(Task{task, ran});
  }
  wake();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return *ran || broken_ || stop_; });
  return *ran;
}

bool WaylandSession::sync() {
  std::uint64_t ticket = 0;
  const bool sent = call([this, &ticket] {
    ticket = ++syncs_sent_;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kSyncListener, this);
  });
  if (!sent) return false;
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, kSyncTimeout, [&] { return syncs_answered_ >= ticket || broken_; }) &&
         syncs_answered_ >= ticket;
}

void WaylandSession::sync_answered() {
  {
    std::lock_guard lock(mutex_);
    ++syncs_answered_;
  }
  done_.notify_all();
}

void WaylandSession::run_tasks() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  if (tasks.empty()) return;
  for (Task& task : tasks) task.body();
  {
    std::lock_guard lock(mutex_);
    for (Task& task : tasks) {
      if (task.ran) *task.ran = true;
    }
  }
  done_.notify_all();
}

void WaylandSession::run() {
  {
    std::lock_guard lock(mutex_);
    thread_id_ = std::this_thread::get_id();
  }
  done_.notify_all();
  const int fd = wl_display_get_fd(display_);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    run_tasks();
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) break;
    }
    bool want_write = wl_display_flush(display_) < 0 && errno == EAGAIN;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(display_) < 0) break;
    } else {
      wl_display_cancel_read(display_);
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && (fds[0].revents & POLLIN) == 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    if (wl_display_dispatch_pending(display_) < 0) break;
  }
  std::lock_guard lock(mutex_);
  broken_ = true;
  done_.notify_all();
}

}  // namespace marlovent::platform::wayland
