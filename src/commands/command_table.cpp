#include "commands/command_table.h"

namespace marlovent::commands {

std::vector<CommandBinding> build_command_table(const platform::Platform& platform) {
  (void)platform;
  std::vector<CommandBinding> table;
  add_shell_commands(table);
  return table;
}

}  // namespace marlovent::commands
