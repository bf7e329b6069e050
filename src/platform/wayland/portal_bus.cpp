/*
 * Talks to the desktop portal over GLib's session-bus connection. connect() finds the portal's
 * unique name, starting the service when nobody owns it, and the constructor starts a thread that
 * runs a private main loop. Method calls block the thread that makes them, while signals arrive on
 * the loop's thread, because subscribing is handed to it through on_bus_thread(). request() joins
 * the two: it subscribes to the Response, makes the call, then sleeps until the signal handler
 * fills its Pending.
 */
#include "platform/wayland/portal_bus.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/named_thread.h"

namespace marlovent::platform::wayland {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// A plain call is answered at once by a portal that works.
constexpr int kCallTimeoutMs = 30'000;

// Takes ownership of `error` and frees it, so the message is copied out first and the caller must
// not use the pointer again.
std::string error_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// One Response awaited: filled on the bus thread, read on the caller's.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  // `answer.response` starts as 2, a code the portal may also send, so this flag and not the code
  // tells whether a Response came.
  bool answered = false;
  PortalBus::Answer answer;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::uint32_t response = 2;
  GVariant* results = nullptr;
  // "@a{sv}" hands out a reference of our own to the dictionary, so it outlives the signal's
  // parameters and has to be released or given an owner on both paths below.
  g_variant_get(params, "(u@a{sv})", &response, &results);
  {
    std::lock_guard lock(pending->mutex);
    // The first Response stands; a later one only gives its reference back.
    if (pending->answered) {
      g_variant_unref(results);
      return;
    }
    pending->answered = true;
    pending->answer.response = response;
    pending->answer.results.reset(results);
  }
  pending->done.notify_all();
}

}  // namespace

void VariantUnref::operator()(GVariant* value) const {
  if (value != nullptr) g_variant_unref(value);
}

// GLib holds a bare pointer to each handler, so each has its own heap allocation: when the vector
// grows, the unique_ptrs move and the functions stay where they are. Entries are kept until the
// bus is destroyed.
struct PortalBus::Subscriptions {
  std::vector<guint> ids;
  std::vector<std::unique_ptr<std::function<void(GVariant*)>>> handlers;
};

core::Expected<std::unique_ptr<PortalBus>, std::string> PortalBus::connect() {
  // Without an address GLib would start a bus of its own for us.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  // An empty address counts as unset. Then `bus` must exist in the runtime directory, as in
  // /run/user/1000/bus, or we stop before GLib is asked.
  if ((address == nullptr || *address == '\0') &&
      (runtime == nullptr || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored)))
    return std::unexpected(std::string("no session bus"));
  GError* error = nullptr;
  // GLib keeps one shared session connection per process; this is a reference to it, which the
  // PortalBus takes over.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) return std::unexpected("no session bus: " + error_text(error));
  std::unique_ptr<PortalBus> bus(new PortalBus(connection));
  // Its signals are taken from that process only: another client of the
  // bus could send a Response or an Activated of the same name. A portal
  // that is not running yet is started by the bus, which knows it from
  // its service file.
  const auto owner = [&]() -> GVariant* {
    // No GError is asked for: a name without an owner is an expected outcome here and simply gives
    // null.
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kPortalName),
                                       G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  };
  GVariant* unique = owner();
  if (unique == nullptr) {
    GVariant* started = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "StartServiceByName",
                                                    g_variant_new("(su)", kPortalName, 0u), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (started == nullptr) return std::unexpected("no desktop portal: " + error_text(error));
    g_variant_unref(started);
    // Asked again because StartServiceByName answers with a status number, not with the owner's
    // name.
    unique = owner();
  }
  if (unique == nullptr) return std::unexpected(std::string("no desktop portal"));
  const char* name = nullptr;
  // "&s" borrows the text from `unique`, so it is copied into portal_ before the unref.
  g_variant_get(unique, "(&s)", &name);
  bus->portal_ = name;
  g_variant_unref(unique);
  return bus;
}

PortalBus::PortalBus(GDBusConnection* connection)
    : connection_(connection),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      subscriptions_(std::make_unique<Subscriptions>()) {
  // The portal puts this name into its request paths in altered form: ":1.42" becomes "1_42".
  std::string unique = g_dbus_connection_get_unique_name(connection_);
  for (char c : unique) {
    if (c == ':') continue;
    sender_ += c == '.' ? '_' : c;
  }
  thread_ = std::thread([this] {
    core::set_current_thread_name("portal-bus");
    // GLib delivers a signal to the context that was the thread's default when it was subscribed
    // to. With ours pushed here, whatever is subscribed on this thread is called back by this
    // loop.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

PortalBus::~PortalBus() {
  // From another thread this also waits until the loop is running, so the quit below can't come
  // before g_main_loop_run() and be lost.
  on_bus_thread([this] {
    for (guint id : subscriptions_->ids) g_dbus_connection_signal_unsubscribe(connection_, id);
    subscriptions_->ids.clear();
  });
  g_main_loop_quit(loop_);
  // The last owner may let go in one of our own callbacks.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  // Joined before the references go, as the thread still pops context_ after its loop has ended.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_object_unref(connection_);
}

void PortalBus::on_bus_thread(const std::function<void()>& task) {
  // On the bus thread itself the task runs at once: waiting for the loop here would be waiting for
  // ourselves.
  if (g_main_context_is_owner(context_)) {
    task();
    return;
  }
  struct Call {
    const std::function<void()>* task;
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
  } call{&task, {}, {}, false};
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->task)();
        {
          std::lock_guard lock(c->mutex);
          c->ran = true;
        }
        c->done.notify_all();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mutex);
  // `ran` is tested before sleeping, so a task that finished before we got here is not missed.
  call.done.wait(lock, [&] { return call.ran; });
}

std::string PortalBus::new_token() {
  // Counts for the whole process and atomically, so threads asking together get different numbers.
  // The first token of process 4711 is "marlovent_4711_1".
  static std::atomic<std::uint64_t> tokens = 0;
  std::string token = "marlovent_";
  token += std::to_string(::getpid());
  token += '_';
  token += std::to_string(++tokens);
  return token;
}

std::uint32_t PortalBus::version(std::string_view interface) {
  const std::string name(interface);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", name.c_str(), "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, &error);
  // A missing interface, a timeout and a lost bus all come out as 0.
  if (answer == nullptr) {
    g_clear_error(&error);
    return 0;
  }
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  const std::uint32_t version = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  g_variant_unref(value);
  g_variant_unref(answer);
  return version;
}

core::Expected<Variant, std::string> PortalBus::call(std::string_view interface, std::string_view method,
                                                     GVariant* params) {
  return call_at(kPortalPath, interface, method, params);
}

core::Expected<Variant, std::string> PortalBus::call_at(std::string_view at, std::string_view interface,
                                                        std::string_view method, GVariant* params) {
  // GLib wants null-terminated strings, which a string_view doesn't promise.
  const std::string path(at);
  const std::string iface(interface);
  const std::string name(method);
  GError* error = nullptr;
  // The null reply type accepts whatever the method returns, so the caller has to unpack it by the
  // right type.
  GVariant* answer =
      g_dbus_connection_call_sync(connection_, kPortalName, path.c_str(), iface.c_str(), name.c_str(), params, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (answer == nullptr) return std::unexpected(error_text(error));
  return Variant(answer);
}

// Must not be called on the bus thread: the wait would block the loop that delivers the Response,
// and the whole of `patience_s` would pass without an answer.
core::Expected<PortalBus::Answer, std::string> PortalBus::request(std::string_view interface, std::string_view method,
                                                                  GVariant* params, std::string_view token,
                                                                  int patience_s) {
  // The Response may come before the call returns: the signal is
  // subscribed to first, on the path the portal will use for it.
  std::string path = "/org/freedesktop/portal/desktop/request/";
  // With sender "1_42" and token "marlovent_4711_3" the path ends in
  // request/1_42/marlovent_4711_3. `token` must equal the handle_token inside `params`, or we
  // listen on the wrong path.
  path += sender_;
  path += '/';
  path += token;
  auto pending = std::make_unique<Pending>();
  guint id = 0;
  on_bus_thread([&] {
    id = g_dbus_connection_signal_subscribe(connection_, portal_.c_str(), "org.freedesktop.portal.Request", "Response",
                                            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_response,
                                            pending.get(), nullptr);
  });
  auto called = call(interface, method, params);
  if (called) {
    // The wait lets go of the mutex so that on_response() can take it, and returns at once if the
    // answer is already there.
    std::unique_lock lock(pending->mutex);
    pending->done.wait_for(lock, std::chrono::seconds(patience_s), [&] { return pending->answered; });
  }
  // After this no callback reaches `pending` any more.
  on_bus_thread([&] { g_dbus_connection_signal_unsubscribe(connection_, id); });
  // Checked only after unsubscribing, since GLib holds a bare pointer to `pending` even when the
  // call failed.
  if (!called) return std::unexpected(called.error());
  // Looked at again rather than trusting the wait's result: a Response that came between the
  // timeout and the unsubscribe still counts.
  std::lock_guard lock(pending->mutex);
  if (!pending->answered) return std::unexpected(std::string("the desktop portal did not answer"));
  return std::move(pending->answer);
}

void PortalBus::subscribe(std::string_view interface, std::string_view signal, std::function<void(GVariant*)> handler) {
  subscribe_at(kPortalPath, interface, signal, std::move(handler));
}

void PortalBus::subscribe_at(std::string_view at, std::string_view interface, std::string_view signal,
                             std::function<void(GVariant*)> handler) {
  const std::string path(at);
  const std::string iface(interface);
  const std::string member(signal);
  auto owned = std::make_unique<std::function<void(GVariant*)>>(std::move(handler));
  // Taken before `owned` is moved into the list; the address stays the same.
  auto* target = owned.get();
  on_bus_thread([&] {
    const guint id = g_dbus_connection_signal_subscribe(
        connection_, portal_.c_str(), iface.c_str(), member.c_str(), path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
          (*static_cast<std::function<void(GVariant*)>*>(data))(params);
        },
        target, nullptr);
    // Both lists are added to on the bus thread only, so they need no lock, and no signal can
    // reach the handler before this task has stored it.
    subscriptions_->ids.push_back(id);
    subscriptions_->handlers.push_back(std::move(owned));
  });
}

}  // namespace marlovent::platform::wayland
