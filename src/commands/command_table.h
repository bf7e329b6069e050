#pragma once

#include <vector>

#include "commands/binding.h"
#include "platform/platform.h"

namespace marlovent::commands {

// Every command the program answers. Each subsystem adds its rows from its
// own file; a command appears here only once its body exists. Bodies that
// need a desktop facility (the clipboard, the file manager, ...) capture it
// from `platform` when their rows are built: the facilities are not services
// a page could name, so they never appear among a command's parameters.
std::vector<CommandBinding> build_command_table(const platform::Platform& platform);

void add_shell_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_history_item_commands(std::vector<CommandBinding>& table);
void add_clipboard_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_paste_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_settings_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_history_maintenance_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_collection_commands(std::vector<CommandBinding>& table);
void add_search_commands(std::vector<CommandBinding>& table);
void add_backup_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_window_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_rescue_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_image_library_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_local_ai_model_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_snippet_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);
void add_local_ai_feature_commands(std::vector<CommandBinding>& table, const platform::Platform& platform);

}  // namespace marlovent::commands
