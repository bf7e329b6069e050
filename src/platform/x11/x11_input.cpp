#include "platform/x11/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/x11/x11_keys.h"
#include "platform/x11/x11_input_batch.h"

namespace marlovent::platform::x11 {

namespace {

// Clients fetch a changed key map when they see the MappingNotify; the
// pause gives them that moment before the key that needs the new map.
constexpr auto kRemapSettle = std::chrono::milliseconds(8);
// Before a code this batch typed with gets another character: the
// application may not have translated those keys yet.
constexpr auto kReuseSettle = std::chrono::milliseconds(40);
constexpr std::size_t kMaxSpares = 32;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool is_lone_alt_tap(std::span<const InputEvent> events) {
  return events.size() == 2 && events[0] == InputEvent::key_down(VK_MENU) && events[1] == InputEvent::key_up(VK_MENU);
}

}  // namespace

// What one send() has pressed and not released yet, in press order, and
// the first half of a surrogate pair waiting for its second.
struct X11Input::Batch {
  std::uint64_t number = 0;
  std::vector<KeyCode> down;
  std::vector<KeyCode> units_down;
  std::optional<char16_t> high;
};

std::vector<KeySym> keysyms_for_vk(Vk vk) {
  // The side-less modifiers stand for either key.
  if (vk == VK_SHIFT) return {XK_Shift_L, XK_Shift_R};
  if (vk == VK_CONTROL) return {XK_Control_L, XK_Control_R};
  if (vk == VK_MENU) return {XK_Alt_L, XK_Alt_R};
  if (const auto sym = keysym_for_vk(vk)) return {static_cast<KeySym>(*sym)};
  return {};
}

KeySym keysym_for_code_point(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<KeySym>(cp);
  return static_cast<KeySym>(0x1000000 + cp);
}

core::Expected<std::unique_ptr<X11Input>, std::string> X11Input::connect(std::optional<std::string> display_name) {
  auto connection = DisplayConnection::open(display_name ? display_name->c_str() : nullptr);
  if (!connection) return std::unexpected(std::move(connection.error()));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->get(), &event_base, &error_base, &major, &minor)) {
    return std::unexpected(std::string("the X server has no XTest extension"));
  }
  return std::unique_ptr<X11Input>(new X11Input(std::move(*connection)));
}

X11Input::X11Input(DisplayConnection connection) : x_(std::move(connection)) {
  Display* d = x_.get();
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  if (map == nullptr) return;
  // Free codes from the top: low codes are the ones real keyboards send.
  for (int code = max_code; code >= min_code && spares_.size() < kMaxSpares; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
      spares_.push_back({static_cast<KeyCode>(code)});
    }
  }
  XFree(map);
}

X11Input::~X11Input() {
  // The borrowed codes go back to having no keysyms.
  Display* d = x_.get();
  if (d == nullptr) return;
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (const Spare& spare : spares_) {
    if (spare.keysym != NoSymbol) XChangeKeyboardMapping(d, spare.code, 2, none, 1);
  }
  XSync(d, False);
}

KeyCode X11Input::spare_for(KeySym keysym, Batch& batch) {
  if (spares_.empty()) return 0;
  const std::uint64_t use = ++uses_;
  const auto mapped = std::ranges::find_if(spares_, [&](const Spare& s) { return s.keysym == keysym; });
  if (mapped != spares_.end()) {
    mapped->last_used = use;
    mapped->batch = batch.number;
    return mapped->code;
  }
  Spare& spare = *std::ranges::min_element(spares_, {}, &Spare::last_used);
  if (spare.batch == batch.number) {
    XSync(x_.get(), False);
    std::this_thread::sleep_for(kReuseSettle);
  }
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(x_.get(), spare.code, 2, syms, 1);
  XSync(x_.get(), False);
  std::this_thread::sleep_for(kRemapSettle);
  spare.keysym = keysym;
  spare.last_used = use;
  spare.batch = batch.number;
  return spare.code;
}

bool X11Input::press(KeyCode code, bool down) {
  return code != 0 && XTestFakeKeyEvent(x_.get(), code, down ? True : False, CurrentTime) != 0;
}

void X11Input::release_held_modifiers() {
  Display* d = x_.get();
  char keys[32] = {};
  XQueryKeymap(d, keys);
  XModifierKeymap* modifiers = XGetModifierMapping(d);
  if (modifiers == nullptr) return;
  for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
    const KeyCode code = modifiers->modifiermap[i];
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) press(code, false);
  }
  XFreeModifiermap(modifiers);
}

bool X11Input::unlock_caps() {
  XkbStateRec state{};
  if (XkbGetState(x_.get(), XkbUseCoreKbd, &state) != Success || (state.locked_mods & LockMask) == 0) return false;
  return XkbLockModifiers(x_.get(), XkbUseCoreKbd, LockMask, 0) != 0;
}

KeyCode X11Input::keycode_for_vk(Vk vk) {
  for (const KeySym s : keysyms_for_vk(vk)) {
    if (const KeyCode code = XKeysymToKeycode(x_.get(), s); code != 0) return code;
  }
  return 0;
}

KeyCode X11Input::keycode_for_code_point(char32_t cp, Batch& batch) {
  if (cp == U'\n' || cp == U'\r') return XKeysymToKeycode(x_.get(), XK_Return);
  if (cp == U'\t') return XKeysymToKeycode(x_.get(), XK_Tab);
  return spare_for(keysym_for_code_point(cp), batch);
}

bool X11Input::apply(const InputEvent& e, Batch& batch) {
  if (e.kind == InputEvent::Kind::Key) {
    const KeyCode code = keycode_for_vk(e.vk());
    if (e.up) {
      std::erase(batch.down, code);
      return press(code, false);
    }
    if (!press(code, true)) return false;
    batch.down.push_back(code);
    return true;
  }
  // A unit is pressed on its down event and released on its up event; the
  // first half of a surrogate pair presses nothing and waits for the second.
  const char16_t unit = e.unit();
  if (e.up) {
    if (is_high_surrogate(unit)) return true;
    if (batch.units_down.empty()) return true;
    const KeyCode code = batch.units_down.back();
    batch.units_down.pop_back();
    std::erase(batch.down, code);
    return press(code, false);
  }
  if (is_high_surrogate(unit)) {
    batch.high = unit;
    return true;
  }
  char32_t cp = unit;
  if (is_low_surrogate(unit)) {
    cp = batch.high ? 0x10000 + ((char32_t{*batch.high} - 0xD800) << 10) + (unit - 0xDC00) : U'\uFFFD';
  }
  batch.high.reset();
  const KeyCode code = keycode_for_code_point(cp, batch);
  if (!press(code, true)) return false;
  batch.down.push_back(code);
  batch.units_down.push_back(code);
  return true;
}

void X11Input::follow_key_map() {
  Display* d = x_.get();
  bool changed = false;
  while (XPending(d) > 0) {
    XEvent event{};
    XNextEvent(d, &event);
    if (event.type != MappingNotify) continue;
    XRefreshKeyboardMapping(&event.xmapping);
    changed = changed || event.xmapping.request == MappingKeyboard;
  }
  if (!changed) return;
  std::erase_if(spares_, [&](Spare& spare) {
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(d, spare.code, 1, &per_code);
    if (syms == nullptr) return true;
    const bool empty = std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; });
    const KeySym first = per_code > 0 ? syms[0] : NoSymbol;
    XFree(syms);
    if (empty) {
      spare.keysym = NoSymbol;
      return false;
    }
    // Either still our remap, or the new layout's key now.
    return first != spare.keysym;
  });
}

std::size_t X11Input::send(std::span<const InputEvent> events) {
  // A lone Alt tap is what the foreground switch sends on Windows to be
  // allowed to activate; X window managers need no such thing, and a lone
  // Alt opens the menu bar in many X applications. It counts as sent.
  if (is_lone_alt_tap(events)) return events.size();

  std::lock_guard lock(mutex_);
  Display* d = x_.get();
  follow_key_map();
  std::size_t accepted = 0;
  {
    InputBatchMark mark(d);
    Batch batch;
    batch.number = ++batches_;
    release_held_modifiers();
    const bool caps = unlock_caps();
    for (const InputEvent& e : events) {
      if (!apply(e, batch)) break;
      ++accepted;
    }
    for (auto it = batch.down.rbegin(); it != batch.down.rend(); ++it) press(*it, false);
    if (caps) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
  }
  XSync(d, False);
  return accepted;
}

}  // namespace marlovent::platform::x11
