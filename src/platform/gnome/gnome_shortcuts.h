#pragma once

// The program's shortcuts bound as the shell's own keybindings by our
// extension: the shell hears the keys whichever window is in front and
// tells us. The extension has a few slots, enough for both shortcuts and a
// change of one of them.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/gnome/gnome_shell_bus.h"

namespace marlovent::platform::gnome {

// Our accelerator text ("CommandOrControl+Alt+V") as the shell writes a
// keybinding ("<Control><Alt>v"); empty for a text that is no accelerator
// of a global shortcut.
std::string shell_accelerator(std::string_view text);

class GnomeShortcuts final : public GlobalShortcuts {
 public:
  static constexpr std::size_t kSlots = 4;
  explicit GnomeShortcuts(GnomeShellBus& bus);
  core::Expected<void, std::string> add(std::string accelerator, std::function<void(bool pressed)> handler) override;
  core::Expected<void, std::string> remove(std::string_view accelerator) override;

 private:
  struct Slot {
    std::string accelerator;
    std::string shell;
    std::function<void(bool pressed)> handler;
  };
  // Hands the shell the keys of every slot (the caller holds `mutex_`).
  bool sync();

  GnomeShellBus& bus_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
};

}  // namespace marlovent::platform::gnome
