#pragma once

// Our two shortcuts through the desktop's global-shortcuts portal: the
// desktop asks the person which keys to use (suggesting ours), remembers
// them for us, and tells us when one is pressed whichever window is in
// front. Where a desktop offers it, the program grabs no key itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "platform/accelerator.h"
#include "platform/desktop_shortcuts.h"
#include "platform/wayland/portal_bus.h"

namespace marlovent::platform::wayland {

// The name the desktop keeps each action's keys under: kept across
// versions, since the desktop remembers the person's choice by it.
std::string_view portal_shortcut_id(DesktopShortcutAction action);
std::optional<DesktopShortcutAction> portal_shortcut_action(std::string_view id);
// Our accelerator in the notation of the shortcuts the portal speaks
// ("CTRL+ALT+v"); empty for a text that is no accelerator.
std::string portal_trigger(std::string_view accelerator);

// connect's error where the portal has no shortcuts at all.
inline constexpr std::string_view kNoShortcutPortal = "the desktop portal binds no shortcuts";

class PortalShortcuts final : public DesktopShortcuts {
 public:
  // Opens the shortcut session at once, so that a desktop that refuses it
  // is known (refusal()) before the program tells what it runs on. An
  // error (kNoShortcutPortal) when the session's portal offers no global
  // shortcuts.
  static core::Expected<std::unique_ptr<PortalShortcuts>, std::string> connect(std::unique_ptr<PortalBus> bus);
  ~PortalShortcuts() override;

  void bind(std::string show_preferred, std::string quick_paste_preferred,
            std::function<void(DesktopShortcutAction)> pressed) override;
  std::vector<DesktopShortcutBinding> bindings() const override;
  std::string refusal() const override;

 private:
  // Shared with the binding's thread, which may still wait for the
  // person's answer when we go.
  struct State;
  explicit PortalShortcuts(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace marlovent::platform::wayland
