#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// The two global shortcuts: stored exactly as given, no default, and the
// only keys that are ever deleted.
namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

// The stored text unchanged (an empty text stays empty); none without a row.
SettingsResult<std::optional<std::string>> load_launch_shortcut(SettingsRepository& repository);
SettingsResult<std::optional<std::string>> load_quick_paste_shortcut(SettingsRepository& repository);
SettingsResult<AppSettings> store_launch_shortcut(SettingsRepository& repository, std::string_view shortcut);
SettingsResult<AppSettings> store_quick_paste_shortcut(SettingsRepository& repository, std::string_view shortcut);
// Deleting a shortcut that is not stored succeeds.
SettingsResult<AppSettings> delete_launch_shortcut(SettingsRepository& repository);
SettingsResult<AppSettings> delete_quick_paste_shortcut(SettingsRepository& repository);

}  // namespace marlovent::settings
