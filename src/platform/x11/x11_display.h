#pragma once

// One connection to the X server, owned by one thread at a time. Xlib is
// not safe to share a connection between threads without locking every
// call, so each part of the backend that talks to X from its own thread
// (the selection owner, a clipboard read, later the window and input
// groups) opens a connection of its own.

#include <chrono>
#include <cstdint>
#include "core/expected.h"
#include <memory>
#include <string>
#include <string_view>

#include <X11/Xlib.h>

namespace marlovent::platform::x11 {

class DisplayConnection {
 public:
  // nullptr: $DISPLAY.
  static core::Expected<DisplayConnection, std::string> open(const char* name);

  DisplayConnection(DisplayConnection&& other) noexcept;
  DisplayConnection& operator=(DisplayConnection&& other) noexcept;
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;
  ~DisplayConnection();

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(std::string_view name) const;
  std::string atom_name(Atom atom) const;
  // An unmapped window of ours that receives property changes: the
  // requestor of conversions and the owner of selections.
  Window hidden_window() const { return window_; }
  // The largest property we write in one piece, in bytes.
  std::size_t max_property_bytes() const;
  // Waits until an event is queued or the time is up; false on time-out or
  // a broken connection.
  bool wait_for_event(std::chrono::milliseconds timeout) const;

 private:
  explicit DisplayConnection(Display* display);

  Display* display_ = nullptr;
  Window window_ = 0;
};

// X errors on our connections (a requestor window that went away mid
// transfer, ...) are protocol noise for us, never a reason to exit; errors
// on other connections of the process go to the handler that was there
// before ours (GTK's, for one).
void install_error_handler();

class ErrorTrap;
// The error handler's way into the traps; always answers 0.
int record_trapped_error(Display* display, unsigned char code);

// Collects the first X error of one of our connections that is reported on
// this thread while the trap lives: set it, make the requests, XSync, read
// it. Traps nest; the innermost one for the connection gets the error.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // 0 while no error came; else the X error code (BadAccess, ...).
  unsigned char error_code() const { return error_code_; }

 private:
  friend int record_trapped_error(Display* display, unsigned char code);
  Display* display_;
  unsigned char error_code_ = 0;
  ErrorTrap* outer_;
};

}  // namespace marlovent::platform::x11
