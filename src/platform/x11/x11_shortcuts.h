#pragma once

// The global-shortcut group of the x11 backend: one passive key grab on the
// root window per accelerator, taken with each combination of Caps Lock and
// Num Lock so that a lock key left on does not disable the shortcut. A grab
// another program holds already fails with BadAccess, which add() reports.
// Grabbed keys reach no other application. Auto-repeat is detectable, so a
// held shortcut gives repeated presses and one release. Handlers run on the
// backend's event thread; the shell moves them to its main thread.

#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "platform/global_shortcuts.h"
#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  static core::Expected<std::unique_ptr<X11Shortcuts>, std::string> connect(std::optional<std::string> display_name);
  ~X11Shortcuts() override;

  core::Expected<void, std::string> add(std::string accelerator, std::function<void(bool pressed)> handler) override;
  core::Expected<void, std::string> remove(std::string_view accelerator) override;

 private:
  struct Grab {
    std::string accelerator;
    // The key by what it types: its code changes with the layout.
    unsigned long keysym = 0;
    unsigned int keycode = 0;
    unsigned int mods = 0;
    std::function<void(bool)> handler;
    // Pressed and not yet released.
    bool down = false;
  };

  X11Shortcuts(DisplayConnection connection, core::UniqueFd wake);
  void run(std::stop_token stop);
  // The key map changed: each grab moves to the code its key has now.
  // mutex_ held.
  void follow_key_map();
  // Ends the thread's wait: on a stop, and after our own requests, whose
  // replies may have moved events into Xlib's queue behind its back.
  void wake();

  std::mutex mutex_;
  DisplayConnection x_;
  core::UniqueFd wake_;
  std::vector<Grab> grabs_;
  std::jthread thread_;
};

}  // namespace marlovent::platform::x11
