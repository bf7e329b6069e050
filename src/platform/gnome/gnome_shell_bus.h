#pragma once

// The extension of ours inside GNOME Shell, on the session bus: the calls
// that hand the program the clipboard, the windows and the keys, and the
// signals the extension sends to our connection alone. The extension takes
// calls only from the connection that registered first, ours, and only
// from our executable; we take its signals only from the shell's own
// connection. One thread of ours runs the bus's callbacks.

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

namespace marlovent::platform::gnome {

struct VariantUnref {
  void operator()(GVariant* value) const;
};
// Owns one reference of a GVariant.
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Why the extension does not serve us.
enum class ShellUnavailable : std::uint8_t {
  // No session bus, or no GNOME Shell on it.
  NoShell,
  // The shell answers, our extension does not: not installed, not enabled,
  // or installed since the shell started.
  NoExtension,
  // The extension answers and turned us away (another process holds it, or
  // it was installed for another executable).
  Refused,
};

class GnomeShellBus {
 public:
  static core::Expected<std::unique_ptr<GnomeShellBus>, ShellUnavailable> connect();
  ~GnomeShellBus();
  GnomeShellBus(const GnomeShellBus&) = delete;
  GnomeShellBus& operator=(const GnomeShellBus&) = delete;

  // A method of the extension; `params` is floating or owned and taken (null
  // for none). The answer's type is `reply` ("(ay)").
  core::Expected<Variant, std::string> call(std::string_view method, GVariant* params, const char* reply,
                                            int timeout_ms = kCallTimeoutMs);
  // Runs `handler` on the bus thread with the parameters of each `signal`
  // the extension sends us, until the bus is gone.
  void subscribe(std::string_view signal, std::function<void(GVariant*)> handler);

  static constexpr int kCallTimeoutMs = 10'000;

 private:
  explicit GnomeShellBus(GDBusConnection* connection, std::string shell);
  void on_bus_thread(const std::function<void()>& task);

  GDBusConnection* connection_;
  // The shell's unique name: the only sender we hear.
  std::string shell_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  struct Subscriptions;
  std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace marlovent::platform::gnome
