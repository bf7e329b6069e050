/*
 * Owns X connections and routes X errors by connection. Opening installs the process-wide handler
 * once and registers the display. An error on a registered display goes to the current thread's
 * innermost ErrorTrap for it, or is dropped if there is none; errors on other displays go to the
 * previous handler. Traps form a per-thread stack through `outer_`, so they must be destroyed in
 * reverse order of creation.
 */
#include "platform/x11/x11_display.h"

#include <poll.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace marlovent::platform::x11 {

namespace {

// The connections this backend opened, for the error handler to tell them
// from the rest of the process's. Xlib's error handler is process-wide.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<Display*>& registry() {
  static std::vector<Display*> displays;
  return displays;
}
XErrorHandler& previous_handler() {
  static XErrorHandler handler = nullptr;
  return handler;
}

thread_local ErrorTrap* innermost_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registry_mutex());
    const auto& ours = registry();
    if (std::find(ours.begin(), ours.end(), display) != ours.end()) {
      return record_trapped_error(display, event->error_code);
    }
  }
  // Reached with the registry lock released, so the other handler never runs under it.
  if (XErrorHandler previous = previous_handler()) return previous(display, event);
  return 0;
}

}  // namespace

int record_trapped_error(Display* display, unsigned char code) {
  for (ErrorTrap* trap = innermost_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    // The first error is kept, since later ones may only follow from it.
    if (trap->error_code_ == 0) trap->error_code_ = code;
    break;
  }
  return 0;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(innermost_trap) { innermost_trap = this; }

ErrorTrap::~ErrorTrap() { innermost_trap = outer_; }

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Must precede other Xlib calls, so it runs before the first XOpenDisplay made here.
    XInitThreads();
    previous_handler() = XSetErrorHandler(on_x_error);
  });
}

core::Expected<DisplayConnection, std::string> DisplayConnection::open(const char* name) {
  install_error_handler();
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return std::unexpected(std::string("cannot open the X display"));
  {
    std::lock_guard lock(registry_mutex());
    registry().push_back(display);
  }
  return DisplayConnection(display);
}

DisplayConnection::DisplayConnection(Display* display) : display_(display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  // An InputOnly window draws nothing and requires depth 0. Its event mask makes property changes
  // on it arrive as events.
  window_ = XCreateWindow(display_, root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWEventMask, &attributes);
  XFlush(display_);
}

DisplayConnection::DisplayConnection(DisplayConnection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), window_(std::exchange(other.window_, 0)) {}

DisplayConnection& DisplayConnection::operator=(DisplayConnection&& other) noexcept {
  if (this != &other) {
    // Takes over the old connection and closes it at the end of this block.
    DisplayConnection dropped(std::move(*this));
    display_ = std::exchange(other.display_, nullptr);
    window_ = std::exchange(other.window_, 0);
  }
  return *this;
}

DisplayConnection::~DisplayConnection() {
  if (display_ == nullptr) return;
  if (window_ != 0) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
  std::lock_guard lock(registry_mutex());
  auto& ours = registry();
  ours.erase(std::remove(ours.begin(), ours.end(), display_), ours.end());
}

Atom DisplayConnection::atom(std::string_view name) const {
  // A string_view need not end in NUL, hence the copy. False creates the atom if it does not exist
  // yet.
  return XInternAtom(display_, std::string(name).c_str(), False);
}

std::string DisplayConnection::atom_name(Atom atom) const {
  if (atom == None) return {};
  char* name = XGetAtomName(display_, atom);
  if (name == nullptr) return {};
  std::string out(name);
  XFree(name);
  return out;
}

std::size_t DisplayConnection::max_property_bytes() const {
  long units = XExtendedMaxRequestSize(display_);
  // The extended size is 0 when the server lacks big requests.
  if (units <= 0) units = XMaxRequestSize(display_);
  // Four bytes a unit, less room for the request's own header.
  const std::size_t bytes = static_cast<std::size_t>(units) * 4;
  // 65535 units are 262140 bytes, giving 261116; larger limits are capped at 262144.
  return std::min<std::size_t>(bytes > 1024 ? bytes - 1024 : 1024, 256 * 1024);
}

bool DisplayConnection::wait_for_event(std::chrono::milliseconds timeout) const {
  // Events Xlib has already read into its queue would not wake poll.
  if (XPending(display_) > 0) return true;
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  // A negative timeout would make poll wait forever, so it becomes 0.
  const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
  if (ready <= 0 || (fd.revents & (POLLERR | POLLHUP)) != 0) return false;
  return true;
}

}  // namespace marlovent::platform::x11
