#include "settings/shortcut_settings.h"

#include "settings/load_settings.h"
#include "settings/setting_keys.h"

namespace marlovent::settings {
namespace {

SettingsResult<AppSettings> reloaded(SettingsResult<void> written, SettingsRepository& repository) {
  if (!written) return std::unexpected(std::move(written.error()));
  return load_settings(repository);
}

}  // namespace

SettingsResult<std::optional<std::string>> load_launch_shortcut(SettingsRepository& repository) {
  return storage::read_setting(repository, keys::kLaunchShortcut);
}

SettingsResult<std::optional<std::string>> load_quick_paste_shortcut(SettingsRepository& repository) {
  return storage::read_setting(repository, keys::kQuickPasteShortcut);
}

SettingsResult<AppSettings> store_launch_shortcut(SettingsRepository& repository, std::string_view shortcut) {
  return reloaded(storage::write_setting(repository, keys::kLaunchShortcut, shortcut), repository);
}

SettingsResult<AppSettings> store_quick_paste_shortcut(SettingsRepository& repository, std::string_view shortcut) {
  return reloaded(storage::write_setting(repository, keys::kQuickPasteShortcut, shortcut), repository);
}

SettingsResult<AppSettings> delete_launch_shortcut(SettingsRepository& repository) {
  return reloaded(storage::remove_setting(repository, keys::kLaunchShortcut), repository);
}

SettingsResult<AppSettings> delete_quick_paste_shortcut(SettingsRepository& repository) {
  return reloaded(storage::remove_setting(repository, keys::kQuickPasteShortcut), repository);
}

}  // namespace marlovent::settings
