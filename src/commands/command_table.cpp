#include "commands/command_table.h"

namespace marlovent::commands {

std::vector<CommandBinding> build_command_table(const platform::Platform& platform) {
  std::vector<CommandBinding> table;
  add_shell_commands(table);
  add_settings_commands(table, platform);
  return table;
}

}  // namespace marlovent::commands
