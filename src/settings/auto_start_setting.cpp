/*
 * Changes the autostart switch in two places that have to agree, the sign-in entry reached through
 * the writer and the row in the settings repository. The inner function remembers the old row,
 * changes the entry, then stores the switch, and undoes both when the store fails. The outer one
 * wraps it for a command, turning a typed failure into a single message for the user.
 */
#include "settings/auto_start_setting.h"

#include "settings/setting_keys.h"
#include "settings/setting_readers.h"
#include "settings/switch_settings.h"

namespace marlovent::settings {
namespace {

constexpr const char* kEnableFailed = "自動起動を設定できませんでした";
constexpr const char* kDisableFailed = "自動起動を解除できませんでした";

// Puts the stored row back exactly: its old text, or no row at all.
void restore_stored_switch(SettingsRepository& repository, const std::optional<std::string>& previous_text) {
  if (previous_text) {
    core::discard(storage::write_setting(repository, keys::kAutoStartEnabled.key, *previous_text),
                  "the stored switch is put back on a path that already failed; its error is the one reported");
  } else {
    core::discard(storage::remove_setting(repository, keys::kAutoStartEnabled.key),
                  "the stored switch is put back on a path that already failed; its error is the one reported");
  }
}

}  // namespace

core::Expected<AppSettings, AutoStartFailure> apply_auto_start_setting(SettingsRepository& repository,
                                                                      const std::filesystem::path& executable,
                                                                      const AutostartWriter& writer, bool wanted) {
  // The raw text is kept, not just its parsed value, so a rollback can tell a missing row from a
  // stored one.
  auto previous_text = storage::read_setting(repository, keys::kAutoStartEnabled.key);
  if (!previous_text) return std::unexpected(AutoStartFailure(std::move(previous_text.error())));
  // The value the entry returns to on rollback is derived from the stored switch; with no row it
  // is the key's fallback.
  const bool previous = parse_bool_setting(*previous_text, keys::kAutoStartEnabled.fallback);

  // A failure here returns before the row is touched, so there is nothing in the repository to put
  // back.
  if (auto changed = writer(executable, wanted); !changed) return std::unexpected(AutoStartFailure(changed.error()));

  auto stored = store_auto_start_enabled(repository, wanted);
  if (!stored) {
    core::discard(writer(executable, previous),
                  "undoing the autostart entry after the store failed; the store's error is the one reported");
    restore_stored_switch(repository, *previous_text);
    return std::unexpected(AutoStartFailure(std::move(stored.error())));
  }
  return std::move(*stored);
}

core::Expected<AppSettings, std::string> save_auto_start_enabled(SettingsRepository& repository,
                                                                const std::optional<std::filesystem::path>& executable,
                                                                const AutostartWriter& writer, bool enabled) {
  const char* failure = enabled ? kEnableFailed : kDisableFailed;
  // Without a path the function answers before reading or writing anything.
  if (!executable) return std::unexpected(std::string(failure));
  auto applied = apply_auto_start_setting(repository, *executable, writer, enabled);
  if (!applied) return std::unexpected(std::string(failure));
  return std::move(*applied);
}

}  // namespace marlovent::settings
