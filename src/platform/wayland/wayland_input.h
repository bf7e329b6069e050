#pragma once

// The injected keys of the wayland backend: a virtual keyboard of ours
// (the virtual-keyboard protocol of wlroots compositors) with a keymap we
// upload, whose keys reach the window that has the keyboard focus as a
// person's would. Keys only: typed text needs a keysym in the keymap for
// each character, and no caller types text on this desktop.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/expected.h"
#include "platform/input.h"
#include "platform/wayland/wayland_session.h"

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace marlovent::platform::wayland {

class WaylandInput final : public Input {
 public:
  // Before the session starts; an error when the compositor gives clients
  // no virtual keyboard or no keymap can be made.
  static core::Expected<std::unique_ptr<WaylandInput>, std::string> attach(WaylandSession& session);
  ~WaylandInput() override;

  std::size_t send(std::span<const InputEvent> events) override;
  // Run before each batch: the keys go to whichever surface has the
  // keyboard, and one of ours may have had it a moment ago.
  void wait_before_keys(std::function<void()> wait) { wait_before_keys_ = std::move(wait); }

 private:
  WaylandInput(WaylandSession& session, zwp_virtual_keyboard_manager_v1* manager);
  // The evdev code of the key in our keymap; 0 when it has none.
  std::uint32_t keycode_of(Vk vk) const;

  WaylandSession& session_;
  zwp_virtual_keyboard_manager_v1* manager_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::function<void()> wait_before_keys_;
};

}  // namespace marlovent::platform::wayland
