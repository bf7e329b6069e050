#include "commands/command_table.h"
#include "host_api/app_config.h"
#include "setup/app_data_folder.h"
#include "setup/open_url.h"
#include "setup/update_commands.h"

namespace marlovent::commands {

void add_shell_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(make_command(
      "get_current_app_version", "バージョンを取得できませんでした",
      [](const std::shared_ptr<AppHandle>&) { return std::string(MARLOVENT_VERSION); }, app()));
  table.push_back(make_command(
      "get_desktop_layer", "デスクトップの種類を取得できませんでした",
      [info = platform::DesktopLayerInfo{platform.layer, platform.screen_copy, platform.gnome_extension}](
          const std::shared_ptr<AppHandle>&) { return info; },
      app()));
  // Null where the program grabs its own keys; the desktop's bindings,
  // none yet while the person has not answered, where the desktop binds them.
  table.push_back(make_command(
      "get_desktop_shortcut_bindings", "ショートカットの割り当てを取得できませんでした",
      [desktop = platform.desktop_shortcuts](const std::shared_ptr<AppHandle>&) {
        using Bindings = std::optional<std::vector<platform::DesktopShortcutBinding>>;
        return desktop == nullptr ? Bindings() : Bindings(desktop->bindings());
      },
      app()));
  // Why the desktop binds none of them where its portal refused; "" elsewhere.
  table.push_back(make_command(
      "get_desktop_shortcut_refusal", "ショートカットの割り当てを取得できませんでした",
      [desktop = platform.desktop_shortcuts](const std::shared_ptr<AppHandle>&) {
        return desktop == nullptr ? std::string() : desktop->refusal();
      },
      app()));

  platform::ShellOpen& shell = platform.shell;
  table.push_back(make_command(
      "open_url_in_browser", std::string(shell::kUrlOpenFailedText),
      [&shell](std::string url) { return shell::open_url_in_browser(shell, url); }, arg<std::string>("url")));
  table.push_back(make_command(
      "open_app_data_folder", std::string(shell::kDataFolderOpenFailedText),
      [&shell](const std::shared_ptr<AppHandle>&) {
        return shell::open_app_data_folder(shell, [] { return host::application_data_dir(); });
      },
      app()));

  platform::Updater& updater = platform.updater;
  table.push_back(make_async_command(
      "check_for_update", std::string(shell::kUpdateCheckFailedText),
      [&updater](const std::shared_ptr<AppHandle>&) { return shell::check_for_update(updater); }, app()));
  // One gate per table: the program builds one table, so one install at a time.
  auto gate = std::make_shared<shell::InstallGate>();
  table.push_back(make_async_command(
      "download_and_install_update", std::string(shell::kUpdateInstallFailedText),
      [&updater, gate](const std::shared_ptr<AppHandle>&, Channel on_event) {
        return shell::download_and_install_update(updater, *gate, on_event);
      },
      app(), arg<Channel>("onEvent")));
}

}  // namespace marlovent::commands
