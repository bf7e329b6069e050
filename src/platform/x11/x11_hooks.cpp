#include "platform/x11/x11_hooks.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/x11/x11_a11y.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_key_text.h"
#include "platform/keysyms.h"
#include "platform/x11/x11_input_batch.h"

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

  // Devices of the XTEST extension: ours, other programs' and remote
  // desktops' keyboards alike (x11_input_batch.h).
  bool from_xtest(int source) {
    if (!devices_known_) {
      int count = 0;
      if (XIDeviceInfo* devices = XIQueryDevice(display(), XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
          if (devices[i].name != nullptr && std::strstr(devices[i].name, "XTEST") != nullptr) {
            xtest_.insert(devices[i].deviceid);
          }
        }
        XIFreeDeviceInfo(devices);
      }
      devices_known_ = true;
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
  bool devices_known_ = false;
};

// The next raw event of the connection, or none when none is queued.
struct Raw {
  int type = 0;
  int detail = 0;
  int source = 0;
  int flags = 0;
  Time time = 0;
};

bool is_raw_type(int type) {
  return type == XI_RawKeyPress || type == XI_RawKeyRelease || type == XI_RawButtonPress ||
         type == XI_RawButtonRelease || type == XI_RawMotion;
}

// The raw event an event of the queue carries, if it is one.
std::optional<Raw> raw_of(RawConnection& c, XEvent& event) {
  XGenericEventCookie* cookie = &event.xcookie;
  if (cookie->type != GenericEvent || cookie->extension != c.opcode() || !is_raw_type(cookie->evtype)) {
    return std::nullopt;
  }
  if (!XGetEventData(c.display(), cookie)) return std::nullopt;
  const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
  Raw out{cookie->evtype, raw->detail, raw->sourceid, raw->flags, raw->time};
  XFreeEventData(c.display(), cookie);
  return out;
}

std::optional<Raw> next_raw(RawConnection& c) {
  while (XPending(c.display()) > 0) {
    XEvent event;
    XNextEvent(c.display(), &event);
    if (auto raw = raw_of(c, event)) return raw;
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
      handler(MouseEvent{*msg, pointer_position(c_), c_.from_xtest(raw->source)});
      return true;
    }
    return false;
  }
};

// One passive grab of the keyboard hook: a key code with the chord's
// modifiers, in every Caps Lock and Num Lock variant (a keypad arrow only
// without Num Lock, with which it types a digit).
struct KeyGrab {
  unsigned int keycode = 0;
  unsigned int mods = 0;
  bool keypad = false;
  friend auto operator<=>(const KeyGrab&, const KeyGrab&) = default;
};

// Every key code whose first keysym is the chord's key: Enter is the main
// Enter and the keypad's.
std::set<KeyGrab> grabs_for(Display* d, const std::vector<Chord>& chords) {
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  std::set<KeyGrab> grabs;
  for (int code = min_code; code <= max_code; ++code) {
    const auto base = static_cast<std::uint32_t>(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0));
    const auto vk = vk_for_keysym(base);
    if (!vk) continue;
    for (const Chord& chord : chords) {
      if (chord.key == *vk) grabs.insert(KeyGrab{static_cast<unsigned int>(code), grab_modifiers(chord.mods),
                                                 follows_num_lock(base)});
    }
  }
  return grabs;
}

// The keyboard hook. Raw events cannot be withheld from the focused
// application, so what the handler answers is not acted on; the keys it
// would swallow are grabbed ahead of time instead (set_swallowed_chords),
// for exactly as long as they are named. Such a grab freezes the keyboard
// when it takes a key: the raw press has reached the handler by then (the
// server reports it before it looks at grabs), the hook lets the keyboard
// go at once, and the keys after it, the grabbed key's release included,
// go where they would have gone, each reaching the handler once as a raw
// event. Only the press is withheld from the application.
//
// The server's auto-repeats of a held key come as no raw event. Those of a
// grabbed key fire the grab again, which the hook hands over as repeats;
// of any other key it learns only that it was held past the repeat delay,
// and says so once (repeats_unseen) before the next key or the release.
class X11KeyboardHook final : public RawStream<KeyboardHook> {
 public:
  X11KeyboardHook(RawConnection connection, std::unique_ptr<KeyText> text, int xkb_event)
      : RawStream(std::move(connection)), text_(std::move(text)), xkb_event_(xkb_event) {
    Display* d = c_.display();
    XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask);
    batch_property_ = XInternAtom(d, kInputBatchProperty, False);
    XSelectInput(d, c_.root(), PropertyChangeMask);
    unsigned int delay = 0, interval = 0;
    if (XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval)) repeat_delay_ = delay;
    XKeyboardState keyboard{};
    XGetKeyboardControl(d, &keyboard);
    repeats_ = keyboard.global_auto_repeat == AutoRepeatModeOn;
    std::copy(std::begin(keyboard.auto_repeats), std::end(keyboard.auto_repeats), repeating_keys_.begin());
    XFlush(d);
  }
  ~X11KeyboardHook() override { set_swallowed_chords({}); }

  bool step(const std::function<bool(const KeyEvent&)>& handler) override {
    Display* d = c_.display();
    while (pending_.empty() && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (auto raw = raw_of(c_, event)) {
        if (raw->type != XI_RawKeyPress && raw->type != XI_RawKeyRelease) continue;
        note_unseen_repeats(raw->time);
        if (auto key = key_event(*raw)) pending_.push_back(*key);
        unanswered_press_ = raw->type == XI_RawKeyPress ? std::optional<int>(raw->detail) : std::nullopt;
        continue;
      }
      other_event(event);
    }
    if (pending_.empty()) return false;
    const KeyEvent key = pending_.front();
    pending_.pop_front();
    // The grabs of the swallowed chords withhold keys; the answer cannot.
    (void)handler(key);
    return true;
  }

  void swallow_rules_changed() override {}

  void set_swallowed_chords(std::vector<Chord> chords) override {
    std::lock_guard lock(grab_mutex_);
    chords_ = std::move(chords);
    apply_grabs();
  }

 private:
  std::optional<KeyEvent> key_event(const Raw& raw) {
    const bool down = raw.type == XI_RawKeyPress;
    const bool injected = in_our_batch_ && c_.from_xtest(raw.source);
    const auto code = static_cast<std::uint32_t>(raw.detail);
    if (!injected && keymap_stale_) {
      text_->reload();
      keymap_stale_ = false;
    }
    const auto vk = text_->vk(code);
    KeyEvent event{vk.value_or(VK_OEM_8), down, injected, (raw.flags & XIKeyRepeat) != 0, held(), std::nullopt};
    if (down && !injected) {
      const bool chord = event.held.ctrl || event.held.alt || event.held.win ||
                         (vk && (is_ctrl_key(*vk) || is_alt_key(*vk) || is_win_key(*vk)));
      if (chord) {
        text_->reset_compose();
      } else {
        event.ch = text_->press(code);
      }
    }
    if (!vk && !event.ch) return std::nullopt;
    if (vk) track(*vk, down);
    if (!down) {
      held_keys_.erase(code);
    } else if (!(vk && is_modifier_key(*vk))) {
      held_keys_.insert_or_assign(code, HeldKey{event, raw.time});
    }
    return event;
  }

  bool repeats(std::uint32_t code) const {
    return repeats_ && code < 256 && (repeating_keys_[code / 8] & (1 << (code % 8))) != 0;
  }

  // Keys of a person held past the repeat delay by `now` (server time),
  // whose repeats the hook did not see, are reported once.
  void note_unseen_repeats(Time now) {
    for (auto& [code, key] : held_keys_) {
      if (key.reported || key.press.injected || !repeats(code) || now - key.since < repeat_delay_) continue;
      key.reported = true;
      KeyEvent lost = key.press;
      lost.autorepeat = true;
      lost.repeats_unseen = true;
      lost.ch.reset();
      pending_.push_back(lost);
    }
  }

  // A grab took a key: its first press was the raw event just handed over;
  // any later one is an auto-repeat of the held key.
  void grabbed_press(unsigned int keycode) {
    if (unanswered_press_ == static_cast<int>(keycode)) {
      unanswered_press_.reset();
      return;
    }
    const auto held = held_keys_.find(keycode);
    if (held == held_keys_.end()) return;
    held->second.reported = true;
    KeyEvent repeat = held->second.press;
    repeat.autorepeat = true;
    pending_.push_back(repeat);
  }

  void other_event(XEvent& event) {
    Display* d = c_.display();
    if (event.type == KeyPress) {
      // A grab of ours took this key and froze the keyboard.
      XUngrabKeyboard(d, event.xkey.time);
      XFlush(d);
      grabbed_press(event.xkey.keycode);
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      keymap_changed();
    } else if (event.type == xkb_event_) {
      auto& xkb = reinterpret_cast<XkbEvent&>(event);
      if (xkb.any.xkb_type == XkbStateNotify) {
        const XkbStateNotifyEvent& s = xkb.state;
        text_->update_state(static_cast<std::uint8_t>(s.base_mods), static_cast<std::uint8_t>(s.latched_mods),
                            static_cast<std::uint8_t>(s.locked_mods), static_cast<std::int16_t>(s.base_group),
                            static_cast<std::int16_t>(s.latched_group), static_cast<std::uint8_t>(s.locked_group));
      } else if (xkb.any.xkb_type == XkbMapNotify) {
        XkbRefreshKeyboardMapping(&xkb.map);
        keymap_changed();
      } else if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
        keymap_changed();
      }
    } else if (event.type == PropertyNotify && event.xproperty.atom == batch_property_) {
      in_our_batch_ = event.xproperty.state == PropertyNewValue;
    }
  }

  void keymap_changed() {
    // Read again before the next key of a person: our own typing remaps
    // spare keys many times in a row.
    keymap_stale_ = true;
    // Other key codes may stand for the chords now.
    std::lock_guard lock(grab_mutex_);
    if (!chords_.empty()) apply_grabs();
  }

  // Holds the grabs of the named chords and no others; grab_mutex_ held.
  void apply_grabs() {
    Display* d = c_.display();
    DisplayLock display_lock(d);
    const std::set<KeyGrab> wanted = grabs_for(d, chords_);
    for (auto it = grabbed_.begin(); it != grabbed_.end();) {
      if (wanted.contains(*it)) {
        ++it;
        continue;
      }
      ungrab_chord(d, it->keycode, it->mods, !it->keypad);
      it = grabbed_.erase(it);
    }
    for (const KeyGrab& grab : wanted) {
      if (grabbed_.contains(grab)) continue;
      ErrorTrap trap(d);
      grab_chord(d, grab.keycode, grab.mods, GrabKeyboard::Freeze, !grab.keypad);
      XSync(d, False);
      if (trap.error_code() == 0) {
        grabbed_.insert(grab);
      } else {
        // A chord another program grabbed already stays its: the key then
        // reaches both, as without a grab. Our variants of it go again.
        ungrab_chord(d, grab.keycode, grab.mods, !grab.keypad);
      }
    }
    // Done when this returns: the released chords are free for others.
    XSync(d, False);
    // The sync may have queued events the hook thread's poll will not see.
    wake_.poke();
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

  struct HeldKey {
    KeyEvent press;
    Time since = 0;
    // Its repeats were seen (a grab) or reported as unseen.
    bool reported = false;
  };

  std::unique_ptr<KeyText> text_;
  int xkb_event_ = 0;
  // The server's auto-repeat: on at all, after how many ms, for which keys.
  bool repeats_ = true;
  Time repeat_delay_ = 660;
  std::array<char, 32> repeating_keys_{};
  std::map<std::uint32_t, HeldKey> held_keys_;
  std::optional<int> unanswered_press_;
  std::deque<KeyEvent> pending_;
  bool keymap_stale_ = false;
  Atom batch_property_ = 0;
  bool in_our_batch_ = false;
  std::set<std::uint16_t> down_;
  std::mutex grab_mutex_;
  std::vector<Chord> chords_;
  std::set<KeyGrab> grabbed_;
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

core::Expected<std::unique_ptr<X11Hooks>, std::string> X11Hooks::connect(std::optional<std::string> display_name) {
  if (!RawConnection::open(display_name, {XI_RawMotion})) {
    return std::unexpected(std::string("the X server has no XInput 2"));
  }
  return std::unique_ptr<X11Hooks>(new X11Hooks(std::move(display_name)));
}

core::Expected<std::unique_ptr<MouseHook>, HookError> X11Hooks::install_mouse() {
  auto c = RawConnection::open(display_name_, {XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion});
  if (!c) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11MouseHook>(std::move(*c));
}

core::Expected<std::unique_ptr<KeyboardHook>, HookError> X11Hooks::install_keyboard() {
  auto c = RawConnection::open(display_name_, {XI_RawKeyPress, XI_RawKeyRelease});
  if (!c) return std::unexpected(HookError::InstallFailed);
  int opcode = 0, xkb_event = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(c->display(), &opcode, &xkb_event, &xkb_error, &major, &minor)) {
    return std::unexpected(HookError::InstallFailed);
  }
  auto text = KeyText::for_connection(XGetXCBConnection(c->display()), compose_locale_from_environment());
  if (!text) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11KeyboardHook>(std::move(*c), std::move(text), xkb_event);
}

core::Expected<std::unique_ptr<WinEventHook>, HookError> X11Hooks::install_win_events() {
  auto c = RawConnection::open(display_name_, {});
  if (!c) return std::unexpected(HookError::InstallFailed);
  return std::make_unique<X11WinEventHook>(std::move(*c), focus_source_);
}

}  // namespace marlovent::platform::x11
