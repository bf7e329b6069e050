#pragma once

// The desktop's portal (xdg-desktop-portal) on the session bus: plain calls,
// the request calls whose answer comes later as a Response signal (after
// the desktop may have asked the person), and the portal's signals. One
// thread of ours runs the bus's callbacks; the calls wait on the caller's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/expected.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace marlovent::platform::wayland {

// Owns one reference of a GVariant.
struct VariantUnref {
  void operator()(GVariant* value) const;
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class PortalBus {
 public:
  // The session bus, with a portal on it; an error when there is neither.
  static core::Expected<std::unique_ptr<PortalBus>, std::string> connect();
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The version the portal gives of one of its interfaces
  // ("org.freedesktop.portal.GlobalShortcuts"); 0 where it has none.
  std::uint32_t version(std::string_view interface);

  // A token for the handle_token or session_handle_token of a call, new in
  // this process across every bus of it: the buses share one connection,
  // so the portal names each request and session by the token alone, and
  // a second session under a token already spent is refused.
  static std::string new_token();

  struct Answer {
    // 0 done, 1 the person said no, 2 anything else.
    std::uint32_t response = 2;
    // a{sv}
    Variant results;
  };
  // Calls a method of the portal whose options (its last argument) carry
  // `token` as handle_token, and waits for its Response; `params` is
  // floating or owned and taken. The wait ends with an error when the bus
  // goes or the portal takes longer than `patience_s`, a person's answer
  // included.
  core::Expected<Answer, std::string> request(std::string_view interface, std::string_view method, GVariant* params,
                                              std::string_view token, int patience_s);
  // A method without a Response; `params` is taken as above.
  core::Expected<Variant, std::string> call(std::string_view interface, std::string_view method, GVariant* params);
  // The same on another object of the portal's (a session).
  core::Expected<Variant, std::string> call_at(std::string_view path, std::string_view interface,
                                               std::string_view method, GVariant* params);

  // Runs `handler` on the bus thread with the parameters of each signal
  // `signal` of `interface` the portal emits, until the bus is gone.
  void subscribe(std::string_view interface, std::string_view signal, std::function<void(GVariant*)> handler);
  // The same for a signal of one of the portal's objects (a session).
  void subscribe_at(std::string_view path, std::string_view interface, std::string_view signal,
                    std::function<void(GVariant*)> handler);

 private:
  PortalBus(GDBusConnection* connection);
  // Runs `task` on the bus thread and returns once it ran.
  void on_bus_thread(const std::function<void()>& task);

  GDBusConnection* connection_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  // The request path's middle part: our unique name without ':', '.' as '_'.
  std::string sender_;
  // The portal's unique name on the bus, the only sender we hear.
  std::string portal_;
  struct Subscriptions;
  std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace marlovent::platform::wayland
