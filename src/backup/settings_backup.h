#pragma once

// The settings record a backup carries as settings.json: built from the
// current settings on export, read back leniently on import and restored
// through the settings setters, the global-shortcut facility and the
// sign-in entry. A restore never fails: each problem becomes a warning.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_archive.h"
#include "backup/backup_error.h"
#include "backup/backup_records.h"
#include "core/clock.h"
#include "core/json.h"
#include "settings/auto_start_setting.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"

namespace marlovent::backup {

inline constexpr std::uint32_t SETTINGS_BACKUP_FORMAT_VERSION = 1;
inline constexpr std::uint64_t SETTINGS_BACKUP_MAX_BYTES = 262'144;

struct MarloventSettingsBackupBody {
  std::optional<std::string> launch_shortcut;
  std::string open_position_mode = "last";
  std::string history_retention_limit = "1000";
  bool privacy_protection_enabled = true;
  bool auto_start_enabled = false;
  bool file_history_enabled = false;
  bool rich_text_history_enabled = true;
  bool shortcut_type_to_search_enabled = false;
  bool shortcut_key_repeat_select_enabled = true;
  bool update_check_on_startup_enabled = false;
  std::optional<settings::WindowSizeSetting> window_size;
  std::optional<settings::WindowPositionSetting> window_position;
  friend bool operator==(const MarloventSettingsBackupBody&, const MarloventSettingsBackupBody&) = default;
};

struct MarloventSettingsBackup {
  std::uint32_t format_version = SETTINGS_BACKUP_FORMAT_VERSION;
  std::string exported_at;
  MarloventSettingsBackupBody settings;
  friend bool operator==(const MarloventSettingsBackup&, const MarloventSettingsBackup&) = default;
};

core::Json to_json_value(const MarloventSettingsBackup& record);

// Stamped with the settings service's clock.
storage::SettingsResult<MarloventSettingsBackup> build_settings_backup(storage::SettingsRepository& settings);

// A JSON integer within 32 bits, or a text whose trimmed form is an optional
// sign and decimal digits within 32 bits.
std::optional<std::int32_t> parse_backup_integer(const ReadJson& value);

// None when the text is not a readable record (see the reading rules on the
// record's owner): a repeated key, a missing or mistyped required key, or
// anything after the document.
std::optional<MarloventSettingsBackup> parse_settings_backup(std::string_view text);

struct SettingsBackupRead {
  enum class State { Absent, Unreadable, Present } state = State::Absent;
  std::optional<MarloventSettingsBackup> record;  // Present only
};

// Opens the backup (decrypting it when sealed) and checks it as the import
// does; a missing settings.json is Absent, an oversized, folder or
// unparsable one Unreadable.
BackupResult<SettingsBackupRead> read_settings_backup(const std::filesystem::path& path,
                                                      const std::optional<std::string>& password);
// The same from an archive already opened and checked.
BackupResult<SettingsBackupRead> read_settings_backup(const BackupArchive& archive);

// What the restore reaches beyond the settings store: the global-shortcut
// facility and the sign-in entry. The command layer fills it from the
// running shell, so this folder never depends on the layers above it.
struct SettingsRestoreEnvironment {
  std::function<core::Expected<void, std::string>(const std::string& shortcut)> register_launch_shortcut;
  std::function<core::Expected<void, std::string>(const std::string& shortcut)> unregister_global_shortcut;
  settings::AutostartWriter autostart_writer;
  std::function<std::optional<std::filesystem::path>()> current_executable_path;
};

struct SettingsRestoreOutcome {
  std::vector<std::string> settings_warnings;
  bool settings_included = true;
  bool restored_settings = false;
};

inline constexpr std::string_view kSettingsPartlyRestoredWarning =
    "一部の設定を復元できませんでした。設定画面で確認してください。";
inline constexpr std::string_view kShortcutConflictWarning =
    "ショートカットは競合のため復元できませんでした。設定画面から再設定してください。";
inline constexpr std::string_view kAutoStartWarning =
    "自動起動設定は復元できませんでした。設定画面から手動で再設定してください。";
inline constexpr std::string_view kSettingsFormatWarning = "設定情報の形式に対応していません。履歴のみ復元しました。";

void push_unique_warning(std::vector<std::string>& warnings, std::string_view text);

bool restore_launch_shortcut(const SettingsRestoreEnvironment& environment, storage::SettingsRepository& settings,
                             const std::optional<std::string>& shortcut);
bool restore_auto_start(const SettingsRestoreEnvironment& environment, storage::SettingsRepository& settings,
                        bool enabled);

SettingsRestoreOutcome restore_settings_backup(storage::SettingsRepository& settings,
                                               const MarloventSettingsBackup& record,
                                               const SettingsRestoreEnvironment& environment);

}  // namespace marlovent::backup
