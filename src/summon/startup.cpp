#include "summon/startup.h"

#include "settings/shortcut_settings.h"
#include "summon/app_windows.h"
#include "summon/global_shortcuts.h"
#include "summon/outside_click.h"
#include "summon/search_key_hook.h"
#include "summon/surface_hook.h"

namespace marlovent::summon {

std::shared_ptr<Shell> prepare_shell(host::Host& host, const platform::Platform& platform) {
  if (auto existing = find_shell(host.state())) return existing;
  auto shell = std::make_shared<Shell>(host, platform);
  host.state().manage(shell);
  // What the paste commands reach the program's windows through.
  host.state().manage<clipboard::AppWindows>(std::make_shared<ShellAppWindows>(*shell));
  host.set_page_observer([weak = std::weak_ptr<Shell>(shell)](std::string_view label, host::PageEvent) {
    // A reload drops the old page as surely as an unload does.
    if (auto live = weak.lock()) clear_dialog_flag_of_page(*live, label);
  });
  return find_shell(host.state());
}

void start_stored_shortcuts(host::Host& host) {
  auto shell = find_shell(host.state());
  if (!shell) return;
  auto settings = shell->settings();
  if (!settings) return;
  // Where the desktop binds the keys, it alone does: a grab of ours as well
  // would run the action twice over an X11 window.
  if (platform::DesktopShortcuts* desktop = shell->platform().desktop_shortcuts) {
    const auto launch = settings::load_launch_shortcut(*settings);
    const auto quick = settings::load_quick_paste_shortcut(*settings);
    desktop->bind(launch && *launch ? **launch : std::string(), quick && *quick ? **quick : std::string(),
                  [weak = std::weak_ptr<Shell>(shell)](platform::DesktopShortcutAction action) {
                    auto live = weak.lock();
                    if (!live) return;
                    live->on_main([live, action] {
                      if (action == platform::DesktopShortcutAction::Show) handle_launch_request(*live);
                      if (action == platform::DesktopShortcutAction::QuickPaste) handle_quick_paste_request(*live);
                    });
                  });
    return;
  }
  register_stored_shortcuts(shell->platform().shortcuts, shell, *settings);
}

void start_outside_click_watcher(host::Host& host, Background& background) {
  if (auto shell = find_shell(host.state())) spawn_outside_click_watcher(shell, background);
}

void start_surface_hook(host::Host& host, Background& background) {
  if (auto shell = find_shell(host.state())) spawn_surface_hook(shell, background);
}

void start_search_key_hook(host::Host& host, Background& background) {
  if (auto shell = find_shell(host.state())) spawn_search_key_hook(shell, background);
}

}  // namespace marlovent::summon
