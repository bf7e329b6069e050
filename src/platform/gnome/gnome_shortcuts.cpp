/*
 * Turns accelerator texts into the shell's notation, keeps them with their handlers in `slots_`,
 * and sends the whole list to the extension after each change. A press comes back as a position in
 * that list, so the order sent and the order stored must agree. `mutex_` guards the list between
 * callers of add() and remove() and the bus thread, where the handlers run.
 */
#include "platform/gnome/gnome_shortcuts.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

#include "platform/accelerator.h"
#include "platform/keysyms.h"

namespace marlovent::platform::gnome {

// Modifiers are written in a fixed order, so two spellings of one chord give the same text, which
// add() relies on to find duplicates. Ctrl and Win with the comma key give
// "<Control><Super>comma".
std::string shell_accelerator(std::string_view text) {
  const auto parsed = parse_global_accelerator(text);
  if (!parsed) return {};
  const auto keysym = keysym_for_vk(parsed->key);
  if (!keysym) return {};
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(*keysym, name.data(), name.size()) <= 0) return {};
  std::string out;
  if (parsed->mods.ctrl) out += "<Control>";
  if (parsed->mods.alt) out += "<Alt>";
  if (parsed->mods.shift) out += "<Shift>";
  if (parsed->mods.win) out += "<Super>";
  return out + name.data();
}

GnomeShortcuts::GnomeShortcuts(GnomeShellBus& bus) : bus_(bus) {
  bus_.subscribe("ShortcutPressed", [this](GVariant* params) {
    guint32 slot = 0;
    g_variant_get(params, "(u)", &slot);
    std::function<void(bool)> handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied out and called without the lock, so it may call add() or remove()
      // itself. A position past the end, such as 2 when two are bound, is ignored.
      if (slot < slots_.size()) handler = slots_[slot].handler;
    }
    // The shell tells the press only; the release follows at once.
    if (!handler) return;
    handler(true);
    handler(false);
  });
}

bool GnomeShortcuts::sync() {
  GVariantBuilder builder;
  // The explicit type allows an empty array, which is sent when the last shortcut is removed.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const Slot& slot : slots_) g_variant_builder_add(&builder, "s", slot.shell.c_str());
  return static_cast<bool>(bus_.call("SetShortcuts", g_variant_new("(as)", &builder), "()"));
}

core::Expected<void, std::string> GnomeShortcuts::add(std::string accelerator,
                                                      std::function<void(bool pressed)> handler) {
  std::string shell = shell_accelerator(accelerator);
  if (shell.empty()) return std::unexpected(std::string("GNOME Shell cannot bind this key"));
  std::lock_guard lock(mutex_);
  if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.shell == shell; }))
    return std::unexpected(std::string("the key is bound already"));
  if (slots_.size() >= kSlots) return std::unexpected(std::string("no free shortcut in GNOME Shell's extension"));
  // Stored first because sync() sends `slots_`; a failed call takes it off again.
  slots_.push_back(Slot{std::move(accelerator), std::move(shell), std::move(handler)});
  if (!sync()) {
    slots_.pop_back();
    return std::unexpected(std::string("GNOME Shell's extension did not answer"));
  }
  return {};
}

core::Expected<void, std::string> GnomeShortcuts::remove(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.accelerator == accelerator; });
  if (found == slots_.end()) return std::unexpected(std::string("the shortcut is not bound"));
  slots_.erase(found);
  if (!sync()) return std::unexpected(std::string("GNOME Shell's extension did not answer"));
  return {};
}

}  // namespace marlovent::platform::gnome
