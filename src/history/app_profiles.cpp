/*
 * Reads the application profile list out of its setting and picks one profile by key. The lookup
 * reads and decodes the whole list on each call and keeps nothing in between.
 */
#include "history/app_profiles.h"

#include "privacy/app_keys.h"
#include "history/store_settings.h"
#include "settings/list_settings.h"

namespace marlovent::history {

storage::RepositoryResult<std::vector<AppClipboardProfile>> read_app_clipboard_profiles(
    storage::Connection& connection) {
  auto text = history::read_setting_text(connection, "app_clipboard_profiles");
  if (!text) return std::unexpected(std::move(text.error()));
  // A failed read has already returned as an error; a setting that is absent goes to the decoder
  // as nullopt.
  return settings::read_app_clipboard_profiles_setting(*text ? std::optional<std::string_view>(**text)
                                                             : std::nullopt);
}

storage::RepositoryResult<std::optional<AppClipboardProfile>> find_app_clipboard_profile(
    storage::Connection& connection, std::string_view app) {
  const std::string key = privacy::normalize_app_key(app);
  if (key.empty()) return std::optional<AppClipboardProfile>{};
  auto profiles = read_app_clipboard_profiles(connection);
  if (!profiles) return std::unexpected(std::move(profiles.error()));
  for (auto& profile : *profiles) {
    // The profile can be moved out because the list is a local copy that ends with this call.
    if (profile.app_key == key) return std::optional<AppClipboardProfile>(std::move(profile));
  }
  return std::optional<AppClipboardProfile>{};
}

}  // namespace marlovent::history
