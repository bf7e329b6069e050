/*
 * Types keys into other programs through a virtual keyboard on the compositor's seat. attach()
 * compiles a keymap, hands its text to the compositor in a memory file and keeps an xkb state for
 * the same keymap. send() looks up each key in that keymap, sends it and follows it with the
 * modifiers the state then shows. Keymap and state have to stay in step with what the compositor
 * was given, or codes and modifiers would mean different keys on the two sides.
 */
#include "platform/wayland/wayland_input.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/unique_fd.h"
#include "platform/keysyms.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace marlovent::platform::wayland {

namespace {

// evdev codes are xkb keycodes less eight.
constexpr std::uint32_t kEvdevOffset = 8;
constexpr std::uint32_t kKeyPressed = 1;
constexpr std::uint32_t kKeyReleased = 0;

// Key times share one clock, with an undefined base: the monotonic one.
std::uint32_t now_ms() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cut to 32 bits wraps after about 49.7 days, so a time has meaning only relative to others
  // near it.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

core::Expected<std::unique_ptr<WaylandInput>, std::string> WaylandInput::attach(WaylandSession& session) {
  if (session.seat() == nullptr) return std::unexpected(std::string("the compositor has no seat"));
  auto* manager =
      static_cast<zwp_virtual_keyboard_manager_v1*>(session.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  if (manager == nullptr) return std::unexpected(std::string("the compositor gives clients no virtual keyboard"));
  // From here the object owns the manager: on each error return below, its destructor releases
  // whatever had been made by then.
  std::unique_ptr<WaylandInput> input(new WaylandInput(session, manager));
  input->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The session's layout (XKB_DEFAULT_LAYOUT and the like), else the default.
  if (input->context_ != nullptr)
    input->keymap_ = xkb_keymap_new_from_names(input->context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (input->keymap_ == nullptr) return std::unexpected(std::string("no keymap for the virtual keyboard"));
  input->state_ = xkb_state_new(input->keymap_);
  char* text = xkb_keymap_get_as_string(input->keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr || input->state_ == nullptr) {
    std::free(text);
    return std::unexpected(std::string("no keymap for the virtual keyboard"));
  }
  // The size includes the terminating zero, and the same number is announced to the compositor
  // with the descriptor.
  const std::size_t size = std::strlen(text) + 1;
  core::UniqueFd fd(::memfd_create("marlovent-keymap", MFD_CLOEXEC));
  // A short write counts as a failure too, since the compositor would otherwise get a truncated
  // keymap.
  const bool written = fd.get() >= 0 && ::write(fd.get(), text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) return std::unexpected(std::string("no keymap for the virtual keyboard"));
  input->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, session.seat());
  // The keymap goes out before any key, as the protocol requires. The descriptor stays open past
  // the roundtrip below and closes when this method returns.
  zwp_virtual_keyboard_v1_keymap(input->keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd.get(),
                                 static_cast<std::uint32_t>(size));
  // A compositor that refuses the keyboard ends the connection: found now.
  if (!session.roundtrip()) return std::unexpected(std::string("the compositor refused the virtual keyboard"));
  return input;
}

WaylandInput::WaylandInput(WaylandSession& session, zwp_virtual_keyboard_manager_v1* manager)
    : session_(session), manager_(manager) {}

WaylandInput::~WaylandInput() {
  // The keyboard may be null when attach() failed early; the manager is there from construction.
  // The xkb objects are freed after the task, in the reverse order of their making.
  session_.call([this] {
    if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
    zwp_virtual_keyboard_manager_v1_destroy(manager_);
  });
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

// Searches the first layout at its unshifted level for a key that gives the symbol and returns its
// evdev code, or 0 for none. With the usual evdev keymap, left Ctrl is xkb keycode 37 and comes
// back as 29. Codes below the offset are passed over, as the unsigned subtraction would wrap.
std::uint32_t WaylandInput::keycode_of(Vk vk) const {
  // Keys that are the same key for us (Ctrl, either side) go to the left one.
  Vk wanted = vk;
  if (vk == VK_CONTROL) wanted = VK_LCONTROL;
  if (vk == VK_SHIFT) wanted = VK_LSHIFT;
  if (vk == VK_MENU) wanted = VK_LMENU;
  const auto keysym = keysym_for_vk(wanted);
  if (!keysym) return 0;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
    for (int i = 0; i < count; ++i) {
      if (syms[i] == *keysym && code >= kEvdevOffset) return code - kEvdevOffset;
    }
  }
  return 0;
}

// Sends events in order up to the first that is not a key or has no code in the keymap, and
// returns how many went out: with a non-key event third in a batch of four, the result is 2. The
// optional wait runs on the caller's thread, before the task, so it does not hold up the session.
std::size_t WaylandInput::send(std::span<const InputEvent> events) {
  if (wait_before_keys_) wait_before_keys_();
  std::size_t accepted = 0;
  // One task: nothing of ours comes between the keys of a batch.
  session_.call([&] {
    for (const InputEvent& event : events) {
      if (event.kind != InputEvent::Kind::Key) break;
      const std::uint32_t code = keycode_of(event.vk());
      if (code == 0) break;
      zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code, event.up ? kKeyReleased : kKeyPressed);
      // The compositor does not work out modifiers from a virtual keyboard's keys, so they are
      // tracked here and sent after each key. xkb wants its own keycode, hence the offset added
      // back: 29 becomes 37. The state lasts between batches, so a key held at the end of one
      // still counts in the next.
      xkb_state_update_key(state_, code + kEvdevOffset, event.up ? XKB_KEY_UP : XKB_KEY_DOWN);
      zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
      ++accepted;
    }
  });
  return accepted;
}

}  // namespace marlovent::platform::wayland
