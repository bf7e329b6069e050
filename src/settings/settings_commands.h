#pragma once

#include "core/expected.h"
#include <string>
#include <string_view>

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// What the settings commands share: every settings failure reaches the
// page as one message, whatever the store's error was.
namespace marlovent::settings {

inline constexpr std::string_view kSettingsFailureMessage = "設定を保存できませんでした";

template <class T>
core::Expected<T, std::string> answered(storage::SettingsResult<T>&& result) {
  if (!result) return std::unexpected(std::string(kSettingsFailureMessage));
  return std::move(*result);
}

// Stores the mode, then reads the whole record itself.
core::Expected<AppSettings, std::string> save_open_position_mode(storage::SettingsRepository& repository,
                                                                std::string_view mode);

}  // namespace marlovent::settings
