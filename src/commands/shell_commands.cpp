#include "commands/command_table.h"

namespace marlovent::commands {

void add_shell_commands(std::vector<CommandBinding>& table) {
  table.push_back(make_command(
      "get_current_app_version", "バージョンを取得できませんでした",
      [](const std::shared_ptr<AppHandle>&) { return std::string(MARLOVENT_VERSION); }, app()));
}

}  // namespace marlovent::commands
