/*
 * Moves settings between the store and a JSON record. On export, build_settings_backup gathers the
 * values and to_json_value names them. On import, read_settings_backup takes the entry out of the
 * archive, parse_settings_backup checks the outer frame strictly, and read_body fills the body
 * member by member, falling back to defaults. restore_settings_backup then stores the members one
 * after another; a failed one neither stops the rest nor undoes those before it. The launch
 * shortcut and the sign-in entry come last, as they also reach outside the store.
 */
#include "backup/settings_backup.h"

#include <charconv>
#include <limits>

#include "backup/backup_archive.h"
#include "core/time.h"
#include "core/utf8.h"
#include "settings/choice_settings.h"
#include "settings/load_settings.h"
#include "settings/number_settings.h"
#include "settings/shortcut_settings.h"
#include "settings/switch_settings.h"

namespace marlovent::backup {
namespace {

using core::Json;

// A restored window size is clamped into these ranges rather than refused: 200 by 2000 becomes 360
// by 1400.
constexpr std::int32_t kWidthMin = 360, kWidthMax = 1600, kHeightMin = 420, kHeightMax = 1400;
// Applies to both sides of zero, since a window position may be negative: -250,000 becomes
// -100,000.
constexpr std::int32_t kPositionLimit = 100'000;

// A lenient switch: a boolean, the integers 0 and 1, or a text that trimmed
// and lower-cased reads "true", "1", "false" or "0"; else the default.
bool read_switch(const ReadJson& body, const char* key, bool fallback) {
  const auto found = body.find(key);
  if (found == body.end()) return fallback;
  const ReadJson& value = *found;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) {
    std::int64_t number = 0;
    // Unsigned values are compared before the cast, because one beyond the signed 64-bit range
    // would not survive it. A 2 falls back here, a -1 at the check below.
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > 1) return fallback;
      number = static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else {
      number = value.get<std::int64_t>();
    }
    if (number == 0 || number == 1) return number == 1;
    return fallback;
  }
  if (value.is_string()) {
    const std::string word = core::ascii_lower(core::trim_unicode_whitespace(value.get_ref<const std::string&>()));
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
  }
  return fallback;
}

// Takes the text as it stands, even empty or with an unknown word; nothing is checked until the
// setters see it during the restore. A missing member or one of another type gives the fallback.
std::string read_text(const ReadJson& body, const char* key, std::string fallback) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

// Both members through parse_backup_integer, or none.
std::optional<std::pair<std::int32_t, std::int32_t>> read_pair(const ReadJson& body, const char* key, const char* first,
                                                               const char* second) {
  // All or nothing: a width without a usable height gives none, and the restore then leaves the
  // stored size alone.
  const auto found = body.find(key);
  if (found == body.end() || !found->is_object()) return std::nullopt;
  const auto a = found->find(first);
  const auto b = found->find(second);
  if (a == found->end() || b == found->end()) return std::nullopt;
  const auto x = parse_backup_integer(*a);
  const auto y = parse_backup_integer(*b);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// Passes the default of each member as its own fallback, so one missing or mistyped member costs
// only itself. An empty object reads as the defaults of MarloventSettingsBackupBody, with no
// shortcut, size or position.
MarloventSettingsBackupBody read_body(const ReadJson& body) {
  MarloventSettingsBackupBody out;
  // Blank text counts as no shortcut. Other text is kept untrimmed; restore_launch_shortcut trims
  // it before use.
  if (const auto found = body.find("launchShortcut"); found != body.end() && found->is_string() &&
                                                       !core::trim_unicode_whitespace(found->get_ref<const std::string&>()).empty()) {
    out.launch_shortcut = found->get<std::string>();
  }
  out.open_position_mode = read_text(body, "openPositionMode", out.open_position_mode);
  out.history_retention_limit = read_text(body, "historyRetentionLimit", out.history_retention_limit);
  out.privacy_protection_enabled = read_switch(body, "privacyProtectionEnabled", out.privacy_protection_enabled);
  out.auto_start_enabled = read_switch(body, "autoStartEnabled", out.auto_start_enabled);
  out.file_history_enabled = read_switch(body, "fileHistoryEnabled", out.file_history_enabled);
  out.rich_text_history_enabled = read_switch(body, "richTextHistoryEnabled", out.rich_text_history_enabled);
  out.shortcut_type_to_search_enabled =
      read_switch(body, "shortcutTypeToSearchEnabled", out.shortcut_type_to_search_enabled);
  out.shortcut_key_repeat_select_enabled =
      read_switch(body, "shortcutKeyRepeatSelectEnabled", out.shortcut_key_repeat_select_enabled);
  out.update_check_on_startup_enabled =
      read_switch(body, "updateCheckOnStartupEnabled", out.update_check_on_startup_enabled);
  if (const auto size = read_pair(body, "windowSize", "width", "height")) {
    out.window_size = settings::WindowSizeSetting{std::clamp(size->first, kWidthMin, kWidthMax),
                                                  std::clamp(size->second, kHeightMin, kHeightMax)};
  }
  if (const auto position = read_pair(body, "windowPosition", "x", "y")) {
    out.window_position = settings::WindowPositionSetting{std::clamp(position->first, -kPositionLimit, kPositionLimit),
                                                          std::clamp(position->second, -kPositionLimit, kPositionLimit)};
  }
  return out;
}

// Reduces a settings result to a yes or no. The error text is dropped, because the restore reports
// fixed warnings only.
template <class T>
bool succeeded(const storage::SettingsResult<T>& result) {
  return result.has_value();
}

}  // namespace

// The keys must stay the same as those in read_body and parse_settings_backup: a body key that
// differs would not fail the import but quietly read as the default. Empty optionals are written
// as null, which read_body takes for none, as null is neither a string nor an object.
core::Json to_json_value(const MarloventSettingsBackup& record) {
  const auto& body = record.settings;
  Json settings = Json::object();
  settings["launchShortcut"] = body.launch_shortcut ? Json(*body.launch_shortcut) : Json(nullptr);
  settings["openPositionMode"] = body.open_position_mode;
  settings["historyRetentionLimit"] = body.history_retention_limit;
  settings["privacyProtectionEnabled"] = body.privacy_protection_enabled;
  settings["autoStartEnabled"] = body.auto_start_enabled;
  settings["fileHistoryEnabled"] = body.file_history_enabled;
  settings["richTextHistoryEnabled"] = body.rich_text_history_enabled;
  settings["shortcutTypeToSearchEnabled"] = body.shortcut_type_to_search_enabled;
  settings["shortcutKeyRepeatSelectEnabled"] = body.shortcut_key_repeat_select_enabled;
  settings["updateCheckOnStartupEnabled"] = body.update_check_on_startup_enabled;
  settings["windowSize"] =
      body.window_size ? Json{{"width", body.window_size->width}, {"height", body.window_size->height}} : Json(nullptr);
  settings["windowPosition"] =
      body.window_position ? Json{{"x", body.window_position->x}, {"y", body.window_position->y}} : Json(nullptr);
  Json out = Json::object();
  out["formatVersion"] = record.format_version;
  out["exportedAt"] = record.exported_at;
  out["settings"] = std::move(settings);
  return out;
}

// All three loads come before the record is filled, so the first failure is returned and a partly
// filled record never leaves. The format version keeps its default, the current one.
storage::SettingsResult<MarloventSettingsBackup> build_settings_backup(storage::SettingsRepository& settings) {
  auto app = settings::load_settings(settings);
  if (!app) return std::unexpected(std::move(app.error()));
  auto size = settings::load_window_size(settings);
  if (!size) return std::unexpected(std::move(size.error()));
  auto position = settings::load_window_position(settings);
  if (!position) return std::unexpected(std::move(position.error()));
  MarloventSettingsBackup record;
  record.exported_at = core::now_rfc3339_ms(settings.clock());
  auto& body = record.settings;
  body.launch_shortcut = app->launch_shortcut;
  // The record holds words, not enum values, so the mode and the limit are turned into the texts
  // that the setters take back on restore.
  body.open_position_mode = std::string(settings::word(app->open_position_mode));
  body.history_retention_limit = settings::write_history_retention_limit(app->history_retention_limit);
  body.privacy_protection_enabled = app->privacy_protection_enabled;
  body.auto_start_enabled = app->auto_start_enabled;
  body.file_history_enabled = app->file_history_enabled;
  body.rich_text_history_enabled = app->rich_text_history_enabled;
  body.shortcut_type_to_search_enabled = app->shortcut_type_to_search_enabled;
  body.shortcut_key_repeat_select_enabled = app->shortcut_key_repeat_select_enabled;
  body.update_check_on_startup_enabled = app->update_check_on_startup_enabled;
  body.window_size = *size;
  body.window_position = *position;
  return record;
}

std::optional<std::int32_t> parse_backup_integer(const ReadJson& value) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // The limit is widened to unsigned for the comparison, so 2147483648 is refused here before
    // the narrowing cast could change it.
    if (number > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < kMin || number > kMax) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = core::trim_unicode_whitespace(value.get_ref<const std::string&>());
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most one sign was removed above, so " -42 " passes as -42, while "-", "+-5" and "1.5" give
  // none.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char digit : text) {
    magnitude = magnitude * 10 + (digit - '0');
    // Checked at each digit, so the 64-bit magnitude cannot overflow however long the text is. One
    // more than kMax is let through because 2147483648 with a minus is the lowest 32-bit value;
    // without the minus the range check below refuses it.
    if (magnitude > std::int64_t{kMax} + 1) return std::nullopt;
  }
  const std::int64_t number = negative ? -magnitude : magnitude;
  if (number < kMin || number > kMax) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

// Strict about the three outer members and lenient inside "settings". The export time is taken as
// any text, and the version is not compared with the supported one; restore_settings_backup does
// that.
std::optional<MarloventSettingsBackup> parse_settings_backup(std::string_view text) {
  auto value = parse_backup_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  const auto version = value->find("formatVersion");
  const auto exported = value->find("exportedAt");
  const auto body = value->find("settings");
  if (version == value->end() || exported == value->end() || body == value->end()) return std::nullopt;
  // The range is checked before the cast below, as 4294967297 would otherwise wrap to 1 and pass
  // for the current version. A negative or fractional version is refused by its type.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max() ||
      !exported->is_string() || !body->is_object()) {
    return std::nullopt;
  }
  MarloventSettingsBackup record;
  record.format_version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  record.exported_at = exported->get<std::string>();
  record.settings = read_body(*body);
  return record;
}

BackupResult<SettingsBackupRead> read_settings_backup(const std::filesystem::path& path,
                                                      const std::optional<std::string>& password) {
  auto backup = open_checked_backup(path, password);
  // A backup that cannot be opened or checked is an error of its own, not an Unreadable record.
  if (!backup) return std::unexpected(std::move(backup.error()));
  return read_settings_backup(backup->archive);
}

BackupResult<SettingsBackupRead> read_settings_backup(const BackupArchive& archive) {
  if (!archive.has_entry("settings.json")) return SettingsBackupRead{};
  auto text = archive.read_entry("settings.json", SETTINGS_BACKUP_MAX_BYTES);
  if (!text) {
    // Only an entry that is itself invalid becomes a state the caller can carry on with. Errors of
    // other kinds are passed on as failures.
    if (text.error().kind() == HistoryBackupError::Kind::InvalidBackup) {
      return SettingsBackupRead{SettingsBackupRead::State::Unreadable, std::nullopt};
    }
    return std::unexpected(std::move(text.error()));
  }
  auto record = parse_settings_backup(*text);
  if (!record) return SettingsBackupRead{SettingsBackupRead::State::Unreadable, std::nullopt};
  return SettingsBackupRead{SettingsBackupRead::State::Present, std::move(*record)};
}

// Keeps the first occurrence and the order, so five failing setters that share a warning leave one
// line, not five.
void push_unique_warning(std::vector<std::string>& warnings, std::string_view text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.emplace_back(text);
}

// Swaps the registered shortcut and the stored one together: true only when both hold. A failure
// after the first load tries to put the old registration back. Both shortcut functions in the
// environment must be set, since calling an empty std::function throws.
bool restore_launch_shortcut(const SettingsRestoreEnvironment& environment, storage::SettingsRepository& settings,
                             const std::optional<std::string>& shortcut) {
  auto current = settings::load_launch_shortcut(settings);
  // Nothing has been changed yet, so there is nothing to put back.
  if (!current) return false;
  const std::optional<std::string> previous = *current;
  if (previous)
    core::discard(environment.unregister_global_shortcut(*previous),
                  "the old shortcut may already be gone; registering the restored one says whether the restore holds");
  const auto put_back = [&] {
    if (previous)
      core::discard(environment.register_launch_shortcut(*previous),
                    "putting the old shortcut back on a restore that already failed; the restore reports that failure");
  };
  const std::string wanted = shortcut ? std::string(core::trim_unicode_whitespace(*shortcut)) : std::string();
  // No shortcut and a blank one both mean the user had none, so the stored one is deleted. The old
  // registration was already released above and stays released unless the delete fails.
  if (wanted.empty()) {
    if (succeeded(settings::delete_launch_shortcut(settings))) return true;
    put_back();
    return false;
  }
  // Registering comes before storing, so a shortcut that was refused is never written to the
  // store.
  const bool registered = environment.register_launch_shortcut(wanted).has_value();
  if (registered && succeeded(settings::store_launch_shortcut(settings, wanted))) return true;
  // Only a registration this restore made is taken back: a refused text may
  // be held by another of our shortcuts.
  if (registered)
    core::discard(environment.unregister_global_shortcut(wanted),
                  "taking back this restore's own registration on a path that already failed");
  put_back();
  return false;
}

bool restore_auto_start(const SettingsRestoreEnvironment& environment, storage::SettingsRepository& settings,
                        bool enabled) {
  const auto executable = environment.current_executable_path();
  // Without the path of the executable this fails even when auto start is to be switched off.
  if (!executable) return false;
  return settings::apply_auto_start_setting(settings, *executable, environment.autostart_writer, enabled).has_value();
}

SettingsRestoreOutcome restore_settings_backup(storage::SettingsRepository& settings,
                                               const MarloventSettingsBackup& record,
                                               const SettingsRestoreEnvironment& environment) {
  SettingsRestoreOutcome outcome;
  // A record of another version stores nothing at all: restored_settings stays false and the
  // single warning is the whole outcome.
  if (record.format_version != SETTINGS_BACKUP_FORMAT_VERSION) {
    push_unique_warning(outcome.settings_warnings, kSettingsFormatWarning);
    return outcome;
  }
  const auto& body = record.settings;
  // The first success sets restored_settings and later failures do not clear it, so an outcome can
  // hold both true and warnings. Callers must look at both.
  const auto step = [&](bool ok, std::string_view warning) {
    if (ok) {
      outcome.restored_settings = true;
    } else {
      push_unique_warning(outcome.settings_warnings, warning);
    }
  };
  const auto setting = [&](bool ok) { step(ok, kSettingsPartlyRestoredWarning); };
  using namespace settings;
  setting(succeeded(store_history_retention_limit(settings, body.history_retention_limit)));
  setting(succeeded(store_privacy_protection_enabled(settings, body.privacy_protection_enabled)));
  setting(succeeded(store_file_history_enabled(settings, body.file_history_enabled)));
  setting(succeeded(store_rich_text_history_enabled(settings, body.rich_text_history_enabled)));
  setting(succeeded(store_shortcut_type_to_search_enabled(settings, body.shortcut_type_to_search_enabled)));
  setting(succeeded(store_shortcut_key_repeat_select_enabled(settings, body.shortcut_key_repeat_select_enabled)));
  setting(succeeded(store_update_check_on_startup_enabled(settings, body.update_check_on_startup_enabled)));
  // This step counts as done only if the settings also load again after the mode was stored.
  setting(succeeded(store_open_position_mode(settings, body.open_position_mode)) &&
          succeeded(load_settings(settings)));
  // A record without a size or position leaves the stored one untouched, unlike a missing launch
  // shortcut, which deletes the stored one.
  if (body.window_size) {
    setting(succeeded(store_window_size(settings, body.window_size->width, body.window_size->height)));
  }
  if (body.window_position) {
    setting(succeeded(store_window_position(settings, body.window_position->x, body.window_position->y)));
  }
  // These two have warnings of their own, so a failure here is told apart from that of a plain
  // setting.
  step(restore_launch_shortcut(environment, settings, body.launch_shortcut), kShortcutConflictWarning);
  step(restore_auto_start(environment, settings, body.auto_start_enabled), kAutoStartWarning);
  return outcome;
}

}  // namespace marlovent::backup
