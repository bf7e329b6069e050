/*
 * Builds the full command table by passing one vector through every subsystem's add function, each
 * of which appends its own rows.
 */
#include "commands/command_table.h"

namespace marlovent::commands {

std::vector<CommandBinding> build_command_table(const platform::Platform& platform) {
  (void)platform;
  std::vector<CommandBinding> table;
  // Dispatcher sorts the rows by name, so the order of these calls does not affect lookup while
  // names are unique.
  add_shell_commands(table, platform);
  add_history_item_commands(table);
  add_clipboard_commands(table, platform);
  add_paste_commands(table, platform);
  add_settings_commands(table, platform);
  add_history_maintenance_commands(table, platform);
  add_collection_commands(table);
  add_search_commands(table);
  add_window_commands(table, platform);
  add_backup_commands(table, platform);
  add_rescue_commands(table, platform);
  add_image_library_commands(table, platform);
  add_local_ai_model_commands(table, platform);
  add_snippet_commands(table, platform);
  add_local_ai_feature_commands(table, platform);
  return table;
}

}  // namespace marlovent::commands
