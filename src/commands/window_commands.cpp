// The main window and shortcut commands. Their bodies act on the shell that
// setup registered (commands/with_shell.h); without one (the invoke tool)
// there is no main window and the window commands succeed without an effect.
#include "commands/command_table.h"
#include "commands/with_shell.h"
#include "summon/global_shortcuts.h"
#include "summon/main_window_commands.h"
#include "summon/outside_click.h"
#include "summon/shell.h"

namespace marlovent::commands {
namespace {

using summon::Shell;
using SettingsRepository = storage::SettingsRepository;

using WindowBody = summon::CommandOutcome (*)(Shell*);

// with_shell runs this maker once with an empty pointer to get the row, then again on each call
// with the shell found then. The maker keeps `failure` as a view and copies its text anew each
// time, so the characters behind it must live as long as the table. The inner lambda holds the
// shared pointer while `body` works on the raw one, which is null when no shell is registered.
CommandBinding window_command(std::string name, std::string_view failure, WindowBody body) {
  return with_shell([name, failure, body](std::shared_ptr<Shell> shell) {
    return make_command(
        name, std::string(failure), [shell, body](const std::shared_ptr<AppHandle>&) { return body(shell.get()); },
        app());
  });
}

using SaveBody = summon::SettingsOutcome (*)(platform::GlobalShortcuts&, std::weak_ptr<Shell>, SettingsRepository&,
                                             std::string_view);
using ClearBody = summon::SettingsOutcome (*)(platform::GlobalShortcuts&, SettingsRepository&);

// The shared pointer turns into a weak one as `body` is called, so a body that stores it does not
// keep the shell alive. The shortcut text reaches `body` as a view of this call's own string and
// must be copied if it is needed after the return.
CommandBinding save_shortcut_command(std::string name, platform::GlobalShortcuts& shortcuts, SaveBody body) {
  return with_shell([name, &shortcuts, body](std::shared_ptr<Shell> shell) {
    return make_command(
        name, std::string(summon::kShortcutSettingsFailed),
        [&shortcuts, body, shell](const std::shared_ptr<AppHandle>&, SettingsRepository& settings,
                                  std::string shortcut) { return body(shortcuts, shell, settings, shortcut); },
        app(), service<SettingsRepository>("settingsRepository"), arg<std::string>("shortcut"));
  });
}

// Clearing takes no shell, so the row is built once, without with_shell, and its handler serves
// each call unchanged.
CommandBinding clear_shortcut_command(std::string name, platform::GlobalShortcuts& shortcuts, ClearBody body) {
  return make_command(
      name, std::string(summon::kShortcutSettingsFailed),
      [&shortcuts, body](const std::shared_ptr<AppHandle>&, SettingsRepository& settings) {
        return body(shortcuts, settings);
      },
      app(), service<SettingsRepository>("settingsRepository"));
}

}  // namespace

void add_window_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(window_command("activate_main_window_for_interaction", summon::kActivateFailed,
                                 &summon::activate_main_window_for_interaction));
  table.push_back(window_command("restore_shortcut_no_activate_mode", summon::kRestoreFailed,
                                 &summon::restore_shortcut_no_activate_mode));
  table.push_back(window_command("hide_marlo_vent_from_ui", summon::kHideFailed, &summon::hide_marlo_vent_from_ui));
  table.push_back(
      window_command("start_main_window_drag", summon::kDragStartFailed, &summon::start_main_window_drag));
  table.push_back(
      window_command("finish_main_window_drag", summon::kDragFinishFailed, &summon::finish_main_window_drag));

  // The save and clear rows capture this object by reference, so it has to outlive the table they
  // are pushed into.
  platform::GlobalShortcuts& shortcuts = platform.shortcuts;
  table.push_back(save_shortcut_command("save_launch_shortcut", shortcuts, &summon::save_launch_shortcut));
  table.push_back(clear_shortcut_command("clear_launch_shortcut", shortcuts, &summon::clear_launch_shortcut));
  table.push_back(
      save_shortcut_command("save_quick_paste_shortcut", shortcuts, &summon::save_quick_paste_shortcut));
  table.push_back(
      clear_shortcut_command("clear_quick_paste_shortcut", shortcuts, &summon::clear_quick_paste_shortcut));

  // The calling page is remembered with the flag, so the flag goes when
  // that page does.
  const auto dialog_row = [](std::shared_ptr<Shell> shell, std::string page) {
    return make_command(
        "set_native_file_dialog_active", "null",
        [shell, page](bool active) {
          // Without a shell the call still has its `active` argument decoded, then does nothing.
          if (shell) summon::set_native_file_dialog_active(*shell, active, page);
        },
        arg<bool>("active"));
  };
  // This first row supplies the name and the parameter list; its handler, bound to no shell and an
  // empty page label, is replaced before the row enters the table.
  CommandBinding dialog = dialog_row(nullptr, "");
  // with_shell hands its maker the shell alone, while this row also needs the label of the page
  // that calls. Each call therefore builds its own row from both and runs that row's handler.
  // `dialog_row` is captured by copy because the local one is gone once this function returns.
  dialog.handler = [dialog_row](const CommandCall& call, const core::StateRegistry& registry) {
    dialog_row(summon::find_shell(registry), call.webview_label).handler(call, registry);
  };
  table.push_back(std::move(dialog));
}

}  // namespace marlovent::commands
