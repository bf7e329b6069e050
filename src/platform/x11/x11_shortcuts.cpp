/*
 * Turns key grabs on the root window into handler calls. The calling thread changes the grab list
 * and talks to the server in add() and remove(), while run() reads events from the same connection
 * on its own thread; mutex_ guards both the list and the event queue. Each pass of run() collects
 * presses and releases under the lock, calls the handlers without it, and sleeps only once the
 * queue is empty.
 */
#include "platform/x11/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/accelerator.h"
#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_keys.h"

namespace marlovent::platform::x11 {

core::Expected<std::unique_ptr<X11Shortcuts>, std::string> X11Shortcuts::connect(
    std::optional<std::string> display_name) {
  auto connection = DisplayConnection::open(display_name ? display_name->c_str() : nullptr);
  if (!connection) return std::unexpected(connection.error());
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return std::unexpected(std::string("cannot create the wake-up descriptor"));
  return std::unique_ptr<X11Shortcuts>(new X11Shortcuts(std::move(*connection), std::move(wake)));
}

X11Shortcuts::X11Shortcuts(DisplayConnection connection, core::UniqueFd wake)
    : x_(std::move(connection)), wake_(std::move(wake)) {
  Bool supported = False;
  XkbSetDetectableAutoRepeat(x_.get(), True, &supported);
  XFlush(x_.get());
  // Started last, since run() uses the connection and the wake-up descriptor at once.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

X11Shortcuts::~X11Shortcuts() {
  // The stop is requested before the wake-up, so the thread finds it set when poll() returns.
  // Joining before the ungrabs leaves the connection to this thread alone.
  thread_.request_stop();
  wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (const Grab& grab : grabs_) ungrab_chord(x_.get(), grab.keycode, grab.mods);
  XSync(x_.get(), False);
}

core::Expected<void, std::string> X11Shortcuts::add(std::string accelerator,
                                                   std::function<void(bool pressed)> handler) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(parsed.error());
  const auto sym = keysym_for_vk(parsed->key);
  std::lock_guard lock(mutex_);
  const KeyCode keycode = sym ? XKeysymToKeycode(x_.get(), *sym) : 0;
  if (keycode == 0) return std::unexpected(std::string("this keyboard has no key for the shortcut"));
  const unsigned int mods = grab_modifiers(parsed->mods);
  // The text must be unique because remove() finds a grab by it; the code and modifiers are
  // compared too, so a second spelling of one chord is also refused.
  const bool taken = std::ranges::any_of(grabs_, [&](const Grab& g) {
    return g.accelerator == accelerator || (g.keycode == keycode && g.mods == mods);
  });
  if (taken) return std::unexpected(std::string("shortcut already registered"));
  // Held across the grabs and the sync, so the error replies are read on
  // this thread, where the trap is, and not by the event thread.
  DisplayLock display_lock(x_.get());
  ErrorTrap trap(x_.get());
  grab_chord(x_.get(), keycode, mods);
  // Grab requests have no reply of their own: only after this round trip has any error reached the
  // trap.
  XSync(x_.get(), False);
  if (trap.error_code() != 0) {
    // Some of the chord's lock-key combinations may have been granted before one failed, so all
    // are released.
    ungrab_chord(x_.get(), keycode, mods);
    XSync(x_.get(), False);
    wake();
    if (trap.error_code() == BadAccess) return std::unexpected(std::string("another program holds this shortcut"));
    return std::unexpected(std::string("the X server refused the shortcut"));
  }
  grabs_.push_back(Grab{std::move(accelerator), static_cast<unsigned long>(*sym), keycode, mods, std::move(handler)});
  wake();
  return {};
}

// Matches the exact text given to add(); another spelling of the same chord is not found.
core::Expected<void, std::string> X11Shortcuts::remove(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  DisplayLock display_lock(x_.get());
  const auto found = std::ranges::find(grabs_, accelerator, &Grab::accelerator);
  if (found == grabs_.end()) return std::unexpected(std::string("shortcut not registered"));
  ungrab_chord(x_.get(), found->keycode, found->mods);
  XSync(x_.get(), False);
  grabs_.erase(found);
  wake();
  return {};
}

void X11Shortcuts::follow_key_map() {
  Display* d = x_.get();
  DisplayLock display_lock(d);
  for (Grab& grab : grabs_) {
    const KeyCode keycode = XKeysymToKeycode(d, static_cast<KeySym>(grab.keysym));
    // If a key moves from code 38 to 24, its grab moves too; one whose code stayed the same is
    // left untouched.
    if (keycode == grab.keycode) continue;
    ungrab_chord(d, grab.keycode, grab.mods);
    grab.keycode = keycode;
    grab.down = false;
    // A layout without the key, or a chord another program holds on the
    // new code: the shortcut sleeps until a layout gives it back.
    if (keycode == 0) continue;
    ErrorTrap trap(d);
    grab_chord(d, keycode, grab.mods);
    XSync(d, False);
    if (trap.error_code() != 0) ungrab_chord(d, keycode, grab.mods);
  }
  XSync(d, False);
}

void X11Shortcuts::wake() {
  // The eventfd adds up its writes, so several wake-ups before the thread runs cost one read.
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
}

void X11Shortcuts::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // Holds copies of the handlers, so a call stays valid even if remove() erases its grab
    // meanwhile.
    std::vector<std::pair<std::function<void(bool)>, bool>> fired;
    {
      std::lock_guard lock(mutex_);
      while (XPending(x_.get()) > 0) {
        XEvent event;
        XNextEvent(x_.get(), &event);
        if (event.type == MappingNotify) {
          // Xlib caches the key map; it must be refreshed before follow_key_map() looks up the new
          // codes.
          XRefreshKeyboardMapping(&event.xmapping);
          if (event.xmapping.request == MappingKeyboard) follow_key_map();
          continue;
        }
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const unsigned int state = event.xkey.state & kChordModifierMask;
        for (Grab& grab : grabs_) {
          // No break after a match: chords with different modifiers can share one key code.
          if (grab.keycode != event.xkey.keycode) continue;
          if (event.type == KeyPress && grab.mods == state) {
            grab.down = true;
            fired.emplace_back(grab.handler, true);
          } else if (event.type == KeyRelease && grab.down) {
            // The modifiers may be let go first: the key's release ends it.
            grab.down = false;
            fired.emplace_back(grab.handler, false);
          }
        }
      }
    }
    // Outside the lock: a handler may add or remove shortcuts.
    for (auto& [handler, pressed] : fired) {
      if (handler) handler(pressed);
    }
    if (!fired.empty()) continue;
    // No time-out: key events arrive on the connection, everything else
    // through the wake-up descriptor.
    {
      std::lock_guard lock(mutex_);
      // Events already in Xlib's queue do not make the socket readable, so poll() could sleep on
      // them. Should another thread queue some after this check, its wake() ends the wait.
      if (XPending(x_.get()) > 0) continue;
    }
    pollfd fds[2] = {{ConnectionNumber(x_.get()), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
    if ((fds[1].revents & POLLIN) != 0) {
      // Reading resets the counter to zero; otherwise every later poll() would return at once.
      std::uint64_t count = 0;
      (void)!::read(wake_.get(), &count, sizeof(count));
    }
  }
}

}  // namespace marlovent::platform::x11
