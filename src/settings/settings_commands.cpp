/*
 * Saves the open position mode and answers with freshly loaded settings, replacing any store error
 * by the shared failure message.
 */
#include "settings/settings_commands.h"

#include "settings/choice_settings.h"
#include "settings/load_settings.h"

namespace marlovent::settings {

core::Expected<AppSettings, std::string> save_open_position_mode(storage::SettingsRepository& repository,
                                                                std::string_view mode) {
  // A failed write returns before the reload.
  if (!store_open_position_mode(repository, mode)) return std::unexpected(std::string(kSettingsFailureMessage));
  return answered(load_settings(repository));
}

}  // namespace marlovent::settings
