#include "platform/x11/x11_hooks.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include "platform/x11/x11_a11y.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_keys.h"

namespace marlovent::platform::x11 {
namespace {

// A pipe whose read end wakes wait(); both ends close with it.
class WakePipe {
 public:
  WakePipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) fds_ = {-1, -1};
  }
  ~WakePipe() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int read_end() const { return fds_[0]; }
  void poke() const {
    const char byte = 1;
    if (fds_[1] >= 0) (void)!::write(fds_[1], &byte, 1);
  }
  void drain() const {
    char buffer[64];
    while (fds_[0] >= 0 && ::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

// One connection with the raw events of one hook selected on the root.
class RawConnection {
 public:
  static std::optional<RawConnection> open(const std::optional<std::string>& name, std::initializer_list<int> events) {
    auto connection = DisplayConnection::open(name ? name->c_str() : nullptr);
    if (!connection) return std::nullopt;
    int opcode = 0, first_event = 0, first_error = 0;
    Display* d = connection->get();
    if (!XQueryExtension(d, "XInputExtension", &opcode, &first_event, &first_error)) return std::nullopt;
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success) return std::nullopt;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask{};
    for (const int e : events) XISetMask(mask.data(), e);
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(mask.size()), mask.data()};
    XISelectEvents(d, connection->root(), &selection, 1);
    XFlush(d);
    return RawConnection(std::move(*connection), opcode);
  }

  Display* display() const { return x_.get(); }
  ::Window root() const { return x_.root(); }
  int opcode() const { return opcode_; }

  // Devices of the XTEST extension: what they send was injected.
  bool injected(int source) {
    if (!xtest_known_) {
      int count = 0;
      if (XIDeviceInfo* devices = XIQueryDevice(display(), XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
          if (devices[i].name != nullptr && std::strstr(devices[i].name, "XTEST") != nullptr) {
            xtest_.insert(devices[i].deviceid);
          }
        }
        XIFreeDeviceInfo(devices);
      }
      xtest_known_ = true;
    }
    return xtest_.contains(source);
  }

  void wait(const WakePipe& wake) {
    if (XPending(display()) > 0) return;
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display()), POLLIN, 0}, pollfd{wake.read_end(), POLLIN, 0}};
    (void)::poll(fds.data(), fds.size(), -1);
    wake.drain();
  }

 private:
  RawConnection(DisplayConnection x, int opcode) : x_(std::move(x)), opcode_(opcode) {}

  DisplayConnection x_;
  int opcode_ = 0;
  std::set<int> xtest_;
  bool xtest_known_ = false;
};

// The next raw event of the connection, or none when none is queued.
struct Raw {
  int type = 0;
  int detail = 0;
  int source = 0;
  int flags = 0;
};

std::optional<Raw> next_raw(RawConnection& c) {
  while (XPending(c.display()) > 0) {
    XEvent event;
    XNextEvent(c.display(), &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != c.opcode()) continue;
    if (!XGetEventData(c.display(), cookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    Raw out{cookie->evtype, raw->detail, raw->sourceid, raw->flags};
    XFreeEventData(c.display(), cookie);
    return out;
  }
  return std::nullopt;
}

Point pointer_position(RawConnection& c) {
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  XQueryPointer(c.display(), c.root(), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  return Point{root_x, root_y};
}

std::optional<MouseMsg> mouse_msg(const Raw& raw) {
  const bool down = raw.type == XI_RawButtonPress;
  switch (raw.type) {
    case XI_RawMotion: return MouseMsg::Move;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
      switch (raw.detail) {
        case 1: return down ? MouseMsg::LeftDown : MouseMsg::LeftUp;
        case 2: return down ? MouseMsg::MiddleDown : MouseMsg::MiddleUp;
        case 3: return down ? MouseMsg::RightDown : MouseMsg::RightUp;
        case 4:
        case 5: return down ? std::optional<MouseMsg>(MouseMsg::Wheel) : std::nullopt;
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

template <class Base>
class RawStream : public Base {
 public:
  explicit RawStream(RawConnection connection) : c_(std::move(connection)) {}
  void wait() override { c_.wait(wake_); }
  void wake() override { wake_.poke(); }

 protected:
  RawConnection c_;
  WakePipe wake_;
};

class X11MouseHook final : public RawStream<MouseHook> {
 public:
  using RawStream::RawStream;

  bool step(const std::function<void(const MouseEvent&)>& handler) override {
    while (auto raw = next_raw(c_)) {
      const auto msg = mouse_msg(*raw);
      if (!msg) continue;
      handler(MouseEvent{*msg, pointer_position(c_), c_.injected(raw->source)});
      return true;
    }
    return false;
  }
};

class X11KeyboardHook final : public RawStream<KeyboardHook> {
 public:
  using RawStream::RawStream;
  ~X11KeyboardHook() override { set_swallowed_chords({}); }

  bool step(const std::function<bool(const KeyEvent&)>& handler) override {
    while (auto raw = next_raw(c_)) {
      if (raw->type != XI_RawKeyPress && raw->type != XI_RawKeyRelease) continue;
      const bool down = raw->type == XI_RawKeyPress;
      const auto code = static_cast<KeyCode>(raw->detail);
      const KeySym base = XkbKeycodeToKeysym(c_.display(), code, 0, 0);
      const auto vk = vk_for_keysym(static_cast<std::uint32_t>(base));
      if (!vk) continue;
      KeyEvent event{*vk, down, c_.injected(raw->source), (raw->flags & XIKeyRepeat) != 0, held(), std::nullopt};
      if (down && !event.held.ctrl && !event.held.alt && !event.held.win) {
        event.ch = printable(XkbKeycodeToKeysym(c_.display(), code, 0, event.held.shift ? 1 : 0));
      }
      track(*vk, down);
      // Raw events cannot be withheld; the grabs of the swallowed chords do that.
      (void)handler(event);
      return true;
    }
    return false;
  }

  void swallow_rules_changed() override {}

  void set_swallowed_chords(std::vector<Chord> chords) override {
    std::lock_guard lock(grab_mutex_);
    Display* d = c_.display();
    DisplayLock display_lock(d);
    for (const auto& [keycode, mods] : grabbed_) ungrab_chord(d, keycode, mods);
    grabbed_.clear();
    for (const Chord& chord : chords) {
      const auto sym = keysym_for_vk(chord.key);
      const KeyCode keycode = sym ? XKeysymToKeycode(d, *sym) : 0;
      if (keycode == 0) continue;
      const unsigned int mods = grab_modifiers(chord.mods);
      ErrorTrap trap(d);
      grab_chord(d, keycode, mods);
      XSync(d, False);
      // A chord another program grabbed already stays its: the key then
      // reaches both, as without a grab.
      if (trap.error_code() == 0) grabbed_.emplace_back(keycode, mods);
    }
    // Done when this returns: the released chords are free for others.
    XSync(d, False);
    // The sync may have queued events the hook thread's poll will not see.
    wake_.poke();
  }

 private:
  static std::optional<char32_t> printable(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<char32_t>(sym);
    if ((sym & 0xff000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00ffffff);
    return std::nullopt;
  }

  Mods held() const {
    Mods m;
    for (const std::uint16_t code : down_) {
      const Vk v{code};
      m.ctrl = m.ctrl || is_ctrl_key(v);
      m.alt = m.alt || is_alt_key(v);
      m.shift = m.shift || is_shift_key(v);
      m.win = m.win || is_win_key(v);
    }
    return m;
  }
  void track(Vk vk, bool down) {
    if (!is_modifier_key(vk)) return;
    if (down) {
      down_.insert(vk.code);
    } else {
      down_.erase(vk.code);
    }
  }

  std::set<std::uint16_t> down_;
  std::mutex grab_mutex_;
  std::vector<std::pair<unsigned int, unsigned int>> grabbed_;
};

class X11WinEventHook final : public RawStream<WinEventHook> {
 public:
  X11WinEventHook(RawConnection connection, X11A11y* focus_source)
      : RawStream(std::move(connection)), focus_source_(focus_source) {
    active_ = XInternAtom(c_.display(), "_NET_ACTIVE_WINDOW", False);
    pid_ = XInternAtom(c_.display(), "_NET_WM_PID", False);
    XSelectInput(c_.display(), c_.root(), PropertyChangeMask);
    XFlush(c_.display());
    if (focus_source_ != nullptr) {
      observer_ = focus_source_->add_focus_observer([this](std::uint32_t pid) {
        {
          std::lock_guard lock(focus_mutex_);
          focus_pids_.push_back(pid);
        }
        wake();
      });
    }
  }
  ~X11WinEventHook() override {
    if (focus_source_ != nullptr) focus_source_->remove_focus_observer(observer_);
  }

  bool step(const std::function<void(const WinEvent&)>& handler) override {
    std::optional<std::uint32_t> focused;
    {
      std::lock_guard lock(focus_mutex_);
      if (!focus_pids_.empty()) {
        focused = focus_pids_.front();
        focus_pids_.pop_front();
      }
    }
    if (focused) {
      handler(WinEvent{WinEvent::Kind::Focus, Wnd{}, *focused});
      return true;
    }
    while (XPending(c_.display()) > 0) {
      XEvent event;
      XNextEvent(c_.display(), &event);
      if (event.type != PropertyNotify || event.xproperty.atom != active_) continue;
      const ::Window w = window_property(c_.root(), active_, XA_WINDOW);
      if (w == last_) continue;
      last_ = w;
      handler(WinEvent{WinEvent::Kind::Foreground, Wnd{w}, static_cast<std::uint32_t>(window_property(w, pid_, XA_CARDINAL))});
      return true;
    }
    return false;
  }

 private:
  unsigned long window_property(::Window w, Atom property, Atom type) {
    if (w == 0) return 0;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(c_.display());
    const int status = XGetWindowProperty(c_.display(), w, property, 0, 1, False, type, &actual, &format, &count,
                                          &after, &data);
    unsigned long value = 0;
    if (status == Success && data != nullptr && count == 1 && format == 32) {
      value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) XFree(data);
    return trap.error_code() == 0 ? value : 0;
  }

  Atom active_ = 0;
  Atom pid_ = 0;
  ::Window last_ = 0;
  X11A11y* focus_source_ = nullptr;
  std::uint64_t observer_ = 0;
  std::mutex focus_mutex_;
  std::deque<std::uint32_t> focus_pids_;
};

}  // namespace

std::expected<std::unique_ptr<X11Hooks>, std::string> X11Hooks::connect(std::optional<std::string> display_name) {
  if (!RawConnection::open(display_name, {XI_RawMotion})) {
    return std::unexpected(std::string("the X server has no XInput 2"));
  }
  return std::unique_ptr<X11Hooks>(new X11Hooks(std::move(display_name)));
}

std::expected<std::unique_ptr<MouseHook>, HookError> X11Hooks::install_mouse() {
  auto c = RawConnection::open(display_name_, {XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion});
  if (!c) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11MouseHook>(std::move(*c));
}

std::expected<std::unique_ptr<KeyboardHook>, HookError> X11Hooks::install_keyboard() {
  auto c = RawConnection::open(display_name_, {XI_RawKeyPress, XI_RawKeyRelease});
  if (!c) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11KeyboardHook>(std::move(*c));
}

std::expected<std::unique_ptr<WinEventHook>, HookError> X11Hooks::install_win_events() {
  auto c = RawConnection::open(display_name_, {});
  if (!c) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11WinEventHook>(std::move(*c), focus_source_);
}

}  // namespace marlovent::platform::x11
