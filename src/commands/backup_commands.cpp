// The backup and export commands. The settings restore of an import reaches
// the global-shortcut facility and the sign-in entry; this row hands it both
// through the restore environment, bound to the shell that setup registered
// (without one, as in the invoke tool, a restored shortcut is registered but
// its presses do nothing).
#include "backup/backup_commands.h"
#include "commands/command_table.h"
#include "setup/autostart.h"
#include "summon/global_shortcuts.h"
#include "summon/shell.h"

namespace marlovent::commands {
namespace {

using storage::ClipboardRepository;
using storage::SettingsRepository;

backup::SettingsRestoreEnvironment restore_environment(const platform::Platform& platform,
                                                       std::weak_ptr<summon::Shell> shell) {
  platform::GlobalShortcuts* shortcuts = &platform.shortcuts;
  platform::Autostart* autostart = &platform.autostart;
  backup::SettingsRestoreEnvironment environment;
  environment.register_launch_shortcut = [shortcuts, shell](const std::string& text) {
    return summon::register_launch_shortcut(*shortcuts, shell, text);
  };
  environment.unregister_global_shortcut = [shortcuts](const std::string& text) { return shortcuts->remove(text); };
  environment.autostart_writer = [autostart](const std::filesystem::path& executable, bool enabled) {
    return shell::set_autostart_registry(*autostart, executable, enabled);
  };
  environment.current_executable_path = [] { return shell::current_executable_path(); };
  return environment;
}

CommandBinding import_row(const platform::Platform& platform, std::shared_ptr<summon::Shell> shell) {
  return make_command(
      "import_history_backup", "バックアップを読み込めませんでした",
      [environment = restore_environment(platform, shell)](const std::shared_ptr<AppHandle>&,
                                                           ClipboardRepository& repository,
                                                           SettingsRepository& settings, std::string file_path,
                                                           std::optional<std::string> password) {
        return backup::import_history_backup(environment, repository, settings, file_path, std::move(password));
      },
      app(), service<ClipboardRepository>("repository"), service<SettingsRepository>("settingsRepository"),
      arg<std::string>("filePath"), arg<std::optional<std::string>>("password"));
}

}  // namespace

void add_backup_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  const auto repository = service<ClipboardRepository>("repository");
  const auto settings = service<SettingsRepository>("settingsRepository");
  const std::string failure(backup::kBackupCreateFailedMessage);

  table.push_back(make_command("export_encrypted_history_backup", failure, &backup::export_encrypted_history_backup,
                               repository, settings, arg<std::string>("scope"), arg<std::string>("filePath"),
                               arg<std::string>("password")));
  table.push_back(make_command("export_history_backup", failure, &backup::export_history_backup, repository, settings,
                               arg<std::string>("scope"), arg<std::string>("filePath")));
  table.push_back(make_command("export_history_portable", std::string(backup::kPortableFailedMessage),
                               &backup::export_history_portable, repository, arg<std::string>("scope"),
                               arg<std::string>("filePath")));

  // The shell is looked up per call: it is registered after the table is built.
  CommandBinding row = import_row(platform, nullptr);
  // The facilities, not the view of them the table was built from, which
  // may be a temporary.
  row.handler = [live = platform](const CommandCall& call, const core::StateRegistry& registry) {
    import_row(live, summon::find_shell(registry)).handler(call, registry);
  };
  table.push_back(std::move(row));
}

}  // namespace marlovent::commands
