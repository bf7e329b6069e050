/*
 * Opens the session bus, finds the shell's connection, registers with the extension there, and
 * then carries method calls out and signals in. connect() makes its checks in order and yields an
 * object only once Register has succeeded. Method calls block the calling thread, while signal
 * handlers run on a thread the object owns, which runs its own GLib main context. Subscribing is
 * handed to that thread, because GLib delivers a signal in the context that was the thread's
 * default at the time of subscribing. Destruction unsubscribes first, then stops the loop, joins
 * the thread and releases the rest.
 */
#include "platform/gnome/gnome_shell_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/named_thread.h"

namespace marlovent::platform::gnome {

namespace {

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kObjectPath = "/org/marlovent/Shell";
constexpr const char* kInterface = "org.marlovent.Shell";

// Frees the error it is given, so the caller must not read it afterwards; a null error gives the
// fallback text.
std::string error_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

void VariantUnref::operator()(GVariant* value) const {
  if (value != nullptr) g_variant_unref(value);
}

// GLib keeps a raw pointer to each handler, so every one sits in its own allocation, which stays
// put when the vector grows. They are freed only after the thread has been joined, as members go
// after the destructor's body.
struct GnomeShellBus::Subscriptions {
  std::vector<guint> ids;
  std::vector<std::unique_ptr<std::function<void(GVariant*)>>> handlers;
};

core::Expected<std::unique_ptr<GnomeShellBus>, ShellUnavailable> GnomeShellBus::connect() {
  // Without an address GLib would start a bus of its own for us.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  // An empty address counts as none, and a socket at $XDG_RUNTIME_DIR/bus is enough by itself. The
  // error_code overload reports a failed lookup as absent instead of throwing.
  if ((address == nullptr || *address == '\0') &&
      (runtime == nullptr || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored)))
    return std::unexpected(ShellUnavailable::NoShell);
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr) return std::unexpected(ShellUnavailable::NoShell);
  GVariant* owner =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", kShellName), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (owner == nullptr) {
    g_object_unref(connection);
    return std::unexpected(ShellUnavailable::NoShell);
  }
  const char* unique = nullptr;
  // The &s borrows the string from `owner`, so it has to be copied into the new object before the
  // unref below.
  g_variant_get(owner, "(&s)", &unique);
  std::unique_ptr<GnomeShellBus> bus(new GnomeShellBus(connection, unique));
  g_variant_unref(owner);
  // Registering makes this connection the extension's one client.
  GError* error = nullptr;
  GVariant* registered =
      g_dbus_connection_call_sync(connection, bus->shell_.c_str(), kObjectPath, kInterface, "Register", nullptr,
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (registered == nullptr) {
    gchar* remote = error != nullptr ? g_dbus_error_get_remote_error(error) : nullptr;
    // An error named by the extension itself means it answered and said no; other failures, a
    // timeout included, count as no extension. Returning here destroys `bus`, which stops its
    // thread and releases the connection.
    const bool refused = remote != nullptr && g_str_has_prefix(remote, "org.marlovent.Shell.Error.");
    g_free(remote);
    g_clear_error(&error);
    return std::unexpected(refused ? ShellUnavailable::Refused : ShellUnavailable::NoExtension);
  }
  g_variant_unref(registered);
  return bus;
}

GnomeShellBus::GnomeShellBus(GDBusConnection* connection, std::string shell)
    : connection_(connection),
      shell_(std::move(shell)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      subscriptions_(std::make_unique<Subscriptions>()) {
  thread_ = std::thread([this] {
    core::set_current_thread_name("gnome-shell-bus");
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

GnomeShellBus::~GnomeShellBus() {
  // Waiting for this task also proves that the loop is running, so the quit below cannot come
  // before g_main_loop_run and be lost. The object must be destroyed from another thread, since a
  // thread cannot join itself.
  on_bus_thread([this] {
    for (guint id : subscriptions_->ids) g_dbus_connection_signal_unsubscribe(connection_, id);
    subscriptions_->ids.clear();
  });
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_object_unref(connection_);
}

// Returns only once `task` is done, which is why callers may capture locals by reference. On the
// bus thread itself the task runs directly, as waiting there would block the very loop that has to
// run it.
void GnomeShellBus::on_bus_thread(const std::function<void()>& task) {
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
  call.done.wait(lock, [&] { return call.ran; });
}

core::Expected<Variant, std::string> GnomeShellBus::call(std::string_view method, GVariant* params, const char* reply,
                                                         int timeout_ms) {
  const std::string name(method);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(connection_, shell_.c_str(), kObjectPath, kInterface, name.c_str(),
                                                 params, reply != nullptr ? G_VARIANT_TYPE(reply) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  if (answer == nullptr) {
    // Read before error_text(), which frees the error.
    const bool timed_out = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    std::string text = error_text(error);
    return std::unexpected(timed_out ? "timed out: " + text : text);
  }
  return Variant(answer);
}

void GnomeShellBus::subscribe(std::string_view signal, std::function<void(GVariant*)> handler) {
  const std::string member(signal);
  auto owned = std::make_unique<std::function<void(GVariant*)>>(std::move(handler));
  auto* target = owned.get();
  on_bus_thread([&] {
    const guint id = g_dbus_connection_signal_subscribe(
        connection_, shell_.c_str(), kInterface, member.c_str(), kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
          (*static_cast<std::function<void(GVariant*)>*>(data))(params);
        },
        target, nullptr);
    subscriptions_->ids.push_back(id);
    subscriptions_->handlers.push_back(std::move(owned));
  });
}

}  // namespace marlovent::platform::gnome
