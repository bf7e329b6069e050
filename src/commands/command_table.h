#pragma once

#include <vector>

#include "commands/binding.h"

namespace marlovent::commands {

// Every command the program answers. Each subsystem adds its rows from its
// own file; a command appears here only once its body exists.
std::vector<CommandBinding> build_command_table();

void add_shell_commands(std::vector<CommandBinding>& table);

}  // namespace marlovent::commands
