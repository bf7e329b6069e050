// Where keyboard input lands: the key state and the text of the focused field.

#include <string>

#include "core/utf8.h"
#include "platform/sim/sim_windows.h"
#include "core/utf16.h"

namespace marlovent::platform::sim {

void SimWindows::set_key(Vk key, bool down) {
  std::lock_guard lock(mutex_);
  if (down) {
    keys_.insert(key.code);
  } else {
    keys_.erase(key.code);
  }
}

// Built from the key codes down at this moment, so the sides of a modifier are tracked apart: with
// VK_LCONTROL and VK_RCONTROL both down, releasing one still leaves ctrl true through the other.
Mods SimWindows::held_mods() {
  std::lock_guard lock(mutex_);
  Mods mods;
  for (const std::uint16_t code : keys_) {
    const Vk v{code};
    mods.ctrl = mods.ctrl || is_ctrl_key(v);
    mods.alt = mods.alt || is_alt_key(v);
    mods.shift = mods.shift || is_shift_key(v);
    mods.win = mods.win || is_win_key(v);
  }
  return mods;
}

void SimWindows::set_text(Wnd w, std::string_view utf8) {
  std::lock_guard lock(mutex_);
  Window* win = find_locked(w);
  if (win == nullptr) return;
  win->field.text = core::to_utf16(utf8);
  // The caret follows the new text's end; an index kept from a longer old text could lie past it.
  win->field.caret = win->field.text.size();
}

std::string SimWindows::text(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win == nullptr ? std::string() : core::utf16_to_utf8(win->field.text);
}

std::size_t SimWindows::caret(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win == nullptr ? 0 : win->field.caret;
}

std::vector<PasteRecord> SimWindows::pastes() {
  std::lock_guard lock(mutex_);
  return pastes_;
}

Wnd SimWindows::input_target() {
  Events events;
  Wnd target;
  {
    std::lock_guard lock(mutex_);
    settle_locked(events);
    target = input_target_locked();
  }
  // Runs once the inner scope has released mutex_, so the events collected by settle_locked are
  // not delivered under the lock.
  notify(events);
  return target;
}

void SimWindows::edit_input_target(const std::function<void(TextField&)>& edit) {
  Events events;
  {
    std::lock_guard lock(mutex_);
    settle_locked(events);
    const Wnd target = input_target_locked();
    // The callback runs with mutex_ held, so it should only touch the field it is given and not
    // call back into methods here that lock.
    if (target) edit(windows_.at(target).field);
  }
  notify(events);
}

void SimWindows::paste_into_input_target(std::optional<std::map<Fmt, std::string>> clipboard) {
  Events events;
  {
    std::lock_guard lock(mutex_);
    settle_locked(events);
    const Wnd target = input_target_locked();
    if (target && clipboard) {
      const auto it = clipboard->find(Fmt::CF_UNICODETEXT);
      if (it != clipboard->end()) {
        const std::u16string units = core::utf16le_units(it->second);
        // Pasting stops at the first NUL: units "ab", NUL, "c" insert "ab". Without a NUL, find
        // gives npos and substr keeps everything.
        insert_units(windows_.at(target).field, std::u16string_view(units).substr(0, units.find(u'\0')));
      }
    }
    // Recorded even when there was no target, no clipboard or no text in it. The move must come
    // last, since `it` points into the map.
    pastes_.push_back({target, std::move(clipboard)});
  }
  notify(events);
}

// The caller holds mutex_. A focused child that can no longer be found falls back to the
// foreground window itself.
Wnd SimWindows::input_target_locked() {
  if (!foreground_) return kNoWnd;
  const Wnd child = windows_.at(foreground_).focused_child;
  if (child && find_locked(child) != nullptr) return child;
  return foreground_;
}

}  // namespace marlovent::platform::sim
