#include "settings/shortcut_settings.h"

#include "platform/accelerator.h"
#include "settings/load_settings.h"
#include "settings/setting_keys.h"

namespace marlovent::settings {
namespace {

SettingsResult<AppSettings> reloaded(SettingsResult<void> written, SettingsRepository& repository) {
  if (!written) return std::unexpected(std::move(written.error()));
  return load_settings(repository);
}

}  // namespace

namespace {

// A stored text that is no accelerator at all (written by hand: a key
// twice, a control character) reads as no shortcut, as junk in any other
// setting reads as its default: it could never be registered, and the
// page would show a shortcut that does not exist. An empty text and one
// naming a key this desktop does not know read as stored.
SettingsResult<std::optional<std::string>> load_shortcut(SettingsRepository& repository, std::string_view key) {
  auto stored = storage::read_setting(repository, key);
  if (!stored || !*stored || (*stored)->empty() || platform::has_accelerator_form(**stored)) return stored;
  return std::optional<std::string>{};
}

}  // namespace

SettingsResult<std::optional<std::string>> load_launch_shortcut(SettingsRepository& repository) {
  return load_shortcut(repository, keys::kLaunchShortcut);
}

SettingsResult<std::optional<std::string>> load_quick_paste_shortcut(SettingsRepository& repository) {
  return load_shortcut(repository, keys::kQuickPasteShortcut);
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
