/*
 * Defines a flat record of selected settings, an outer record that adds when and by which build it
 * was made, and the tables that pair their members with JSON keys. Data moves one way: AppSettings
 * is reduced to SafeDiagnosticsSettings, that is placed in SafeDiagnostics, and to_json_value
 * encodes either of them. A setting takes part only when three places agree: a member in the
 * struct, an assignment in the builder and a field in describe. Leaving out the last one compiles,
 * but the value has no entry in the table.
 */
#pragma once

#include <cstdint>
#include "core/expected.h"
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"
#include "core/record_fields.h"

// A summary of the settings that can be passed on to support: flags, words,
// numbers and counts only. No shortcut, application key, label or path.
namespace marlovent::settings {

// The initializers hold only until build_safe_diagnostics_settings assigns the members. For the
// switches and numbers they repeat the defaults in setting_keys.h and number_settings.cpp, so a
// default changed there has to be changed here too, or a record made without the builder would
// show the old one.
struct SafeDiagnosticsSettings {
  bool launch_shortcut_configured = false;
  bool quick_paste_shortcut_configured = false;
  OpenPositionMode open_position_mode = OpenPositionMode::Last;
  // The limit has a type of its own and is no plain number; this initializer builds it through the
  // items factory with 1000.
  HistoryRetentionLimit history_retention_limit = HistoryRetentionLimit::items(1000);
  bool privacy_protection_enabled = true;
  PrivacySensitiveAction privacy_sensitive_action = PrivacySensitiveAction::Ignore;
  // Counts are 64 bits wide on every platform, while the size() they are taken from may be
  // narrower on a 32-bit build.
  std::uint64_t custom_privacy_exclusion_count = 0;
  std::uint64_t app_clipboard_profile_count = 0;
  bool auto_start_enabled = false;
  bool file_history_enabled = false;
  bool rich_text_history_enabled = true;
  bool shortcut_type_to_search_enabled = false;
  bool shortcut_key_repeat_select_enabled = true;
  bool update_check_on_startup_enabled = false;
  bool snippet_expansion_enabled = false;
  // Copied whole from the settings, as are the trigger keys and confirm keys; of the snippet
  // expansion members only the overrides per application become a count.
  std::string snippet_expansion_prefix;
  std::vector<TextExpansionConfirmKey> snippet_expansion_trigger_keys;
  std::uint64_t snippet_expansion_app_override_count = 0;
  bool snippet_expansion_clipboard_restore = true;
  bool snippet_suggestion_enabled = true;
  // The builder checks no range. That this lies in 1..8 and the next member in 1..10 comes from
  // the clamping loads in number_settings.cpp.
  std::uint32_t snippet_suggestion_min_chars = 1;
  std::uint32_t snippet_suggestion_max_items = 5;
  std::vector<TextExpansionConfirmKey> snippet_suggestion_confirm_keys;
  bool snippet_suggestion_show_preview = false;
  bool snippet_suggestion_use_space_to_expand_exact_match = false;
  bool local_ai_enabled = false;
  bool local_ai_paused = false;
  bool local_ai_pause_on_battery_enabled = true;
  bool local_ai_pause_on_high_load_enabled = true;
  // In minutes. A stored number outside 1..120 has already become 10 on loading, so a 10 here
  // doesn't prove that the user chose it.
  std::uint32_t local_ai_unload_after_idle_minutes = 10;
  bool semantic_search_enabled = true;
  HistorySearchMode semantic_search_default_mode = HistorySearchMode::Smart;
  // From here on the members come from the nested input_rescue group of AppSettings. The prefix
  // keeps its general names, such as enabled and retention_days, apart from the rest of this flat
  // record.
  bool input_rescue_enabled = true;
  std::uint32_t input_rescue_interval_seconds = 5;
  std::uint32_t input_rescue_min_content_chars = 10;
  std::uint32_t input_rescue_retention_days = 7;
  std::uint32_t input_rescue_max_storage_mb = 500;
  std::uint64_t input_rescue_excluded_app_count = 0;
  // Screen OCR has its own interval, retention and storage numbers beside those of the group as a
  // whole, so the two sets must not be mixed up when copying: 60 seconds, 1 day and 50 MB here
  // against 5, 7 and 500 above.
  bool input_rescue_screen_ocr_enabled = false;
  std::uint32_t input_rescue_screen_ocr_interval_seconds = 60;
  std::uint32_t input_rescue_screen_ocr_retention_days = 1;
  std::uint32_t input_rescue_screen_ocr_max_storage_mb = 50;
  // Counts applications that are included, whereas input_rescue_excluded_app_count counts excluded
  // ones; a zero in one doesn't mean the same as a zero in the other.
  std::uint64_t input_rescue_screen_ocr_included_app_count = 0;
};

// The unnamed pointer parameter is never read; its type alone selects this overload over the one
// for SafeDiagnostics.
constexpr auto describe(const SafeDiagnosticsSettings*) {
  // Each field ties a JSON key to a member pointer. The keys are separate strings, so renaming a
  // member leaves the output as it was, while changing a key changes what readers of the JSON see.
  // Two bool members swapped between keys would still compile, so compare both halves of a line
  // when editing.
  return core::record(
      "SafeDiagnosticsSettings",
      core::field("launchShortcutConfigured", &SafeDiagnosticsSettings::launch_shortcut_configured),
      core::field("quickPasteShortcutConfigured", &SafeDiagnosticsSettings::quick_paste_shortcut_configured),
      core::field("openPositionMode", &SafeDiagnosticsSettings::open_position_mode),
      core::field("historyRetentionLimit", &SafeDiagnosticsSettings::history_retention_limit),
      core::field("privacyProtectionEnabled", &SafeDiagnosticsSettings::privacy_protection_enabled),
      core::field("privacySensitiveAction", &SafeDiagnosticsSettings::privacy_sensitive_action),
      core::field("customPrivacyExclusionCount", &SafeDiagnosticsSettings::custom_privacy_exclusion_count),
      core::field("appClipboardProfileCount", &SafeDiagnosticsSettings::app_clipboard_profile_count),
      core::field("autoStartEnabled", &SafeDiagnosticsSettings::auto_start_enabled),
      core::field("fileHistoryEnabled", &SafeDiagnosticsSettings::file_history_enabled),
      core::field("richTextHistoryEnabled", &SafeDiagnosticsSettings::rich_text_history_enabled),
      core::field("shortcutTypeToSearchEnabled", &SafeDiagnosticsSettings::shortcut_type_to_search_enabled),
      core::field("shortcutKeyRepeatSelectEnabled", &SafeDiagnosticsSettings::shortcut_key_repeat_select_enabled),
      core::field("updateCheckOnStartupEnabled", &SafeDiagnosticsSettings::update_check_on_startup_enabled),
      core::field("snippetExpansionEnabled", &SafeDiagnosticsSettings::snippet_expansion_enabled),
      core::field("snippetExpansionPrefix", &SafeDiagnosticsSettings::snippet_expansion_prefix),
      core::field("snippetExpansionTriggerKeys", &SafeDiagnosticsSettings::snippet_expansion_trigger_keys),
      core::field("snippetExpansionAppOverrideCount", &SafeDiagnosticsSettings::snippet_expansion_app_override_count),
      core::field("snippetExpansionClipboardRestore", &SafeDiagnosticsSettings::snippet_expansion_clipboard_restore),
      core::field("snippetSuggestionEnabled", &SafeDiagnosticsSettings::snippet_suggestion_enabled),
      core::field("snippetSuggestionMinChars", &SafeDiagnosticsSettings::snippet_suggestion_min_chars),
      core::field("snippetSuggestionMaxItems", &SafeDiagnosticsSettings::snippet_suggestion_max_items),
      core::field("snippetSuggestionConfirmKeys", &SafeDiagnosticsSettings::snippet_suggestion_confirm_keys),
      core::field("snippetSuggestionShowPreview", &SafeDiagnosticsSettings::snippet_suggestion_show_preview),
      core::field("snippetSuggestionUseSpaceToExpandExactMatch", &SafeDiagnosticsSettings::snippet_suggestion_use_space_to_expand_exact_match),
      core::field("localAiEnabled", &SafeDiagnosticsSettings::local_ai_enabled),
      core::field("localAiPaused", &SafeDiagnosticsSettings::local_ai_paused),
      core::field("localAiPauseOnBatteryEnabled", &SafeDiagnosticsSettings::local_ai_pause_on_battery_enabled),
      core::field("localAiPauseOnHighLoadEnabled", &SafeDiagnosticsSettings::local_ai_pause_on_high_load_enabled),
      core::field("localAiUnloadAfterIdleMinutes", &SafeDiagnosticsSettings::local_ai_unload_after_idle_minutes),
      core::field("semanticSearchEnabled", &SafeDiagnosticsSettings::semantic_search_enabled),
      core::field("semanticSearchDefaultMode", &SafeDiagnosticsSettings::semantic_search_default_mode),
      core::field("inputRescueEnabled", &SafeDiagnosticsSettings::input_rescue_enabled),
      core::field("inputRescueIntervalSeconds", &SafeDiagnosticsSettings::input_rescue_interval_seconds),
      core::field("inputRescueMinContentChars", &SafeDiagnosticsSettings::input_rescue_min_content_chars),
      core::field("inputRescueRetentionDays", &SafeDiagnosticsSettings::input_rescue_retention_days),
      core::field("inputRescueMaxStorageMb", &SafeDiagnosticsSettings::input_rescue_max_storage_mb),
      core::field("inputRescueExcludedAppCount", &SafeDiagnosticsSettings::input_rescue_excluded_app_count),
      core::field("inputRescueScreenOcrEnabled", &SafeDiagnosticsSettings::input_rescue_screen_ocr_enabled),
      core::field("inputRescueScreenOcrIntervalSeconds", &SafeDiagnosticsSettings::input_rescue_screen_ocr_interval_seconds),
      core::field("inputRescueScreenOcrRetentionDays", &SafeDiagnosticsSettings::input_rescue_screen_ocr_retention_days),
      core::field("inputRescueScreenOcrMaxStorageMb", &SafeDiagnosticsSettings::input_rescue_screen_ocr_max_storage_mb),
      core::field("inputRescueScreenOcrIncludedAppCount", &SafeDiagnosticsSettings::input_rescue_screen_ocr_included_app_count));
}

// Built by position in get_safe_diagnostics, so the order of these members is part of how it is
// filled: inserting or moving a string here requires the same change there.
struct SafeDiagnostics {
  // Text in RFC 3339 form with milliseconds, taken from the repository's clock, so a store with a
  // fixed clock gives a repeatable value.
  std::string generated_at;
  // Passed in by the caller and copied without a check, so an empty version stays empty.
  std::string app_version;
  std::string os;
  std::string arch;
  SafeDiagnosticsSettings settings;
};

// The settings field holds a record that has its own describe, so its keys sit one level deeper,
// under "settings".
constexpr auto describe(const SafeDiagnostics*) {
  return core::record(
      "SafeDiagnostics",
      core::field("generatedAt", &SafeDiagnostics::generated_at),
      core::field("appVersion", &SafeDiagnostics::app_version),
      core::field("os", &SafeDiagnostics::os),
      core::field("arch", &SafeDiagnostics::arch),
      core::field("settings", &SafeDiagnostics::settings));
}

// Needs no repository and can't report an error, so it can be called with any AppSettings value,
// such as one filled in by hand.
SafeDiagnosticsSettings build_safe_diagnostics_settings(const AppSettings& settings);

core::Json to_json_value(const SafeDiagnosticsSettings& settings);
core::Json to_json_value(const SafeDiagnostics& diagnostics);

// The operating system and processor the program was built for, such as
// "linux" and "x86_64".
std::string_view build_os_name();
std::string_view build_arch_name();

// The command body: the settings record, the current time of the store's
// clock and the version; "設定を保存できませんでした" when the read fails.
core::Expected<SafeDiagnostics, std::string> get_safe_diagnostics(storage::SettingsRepository& repository,
                                                                 std::string_view app_version);

}  // namespace marlovent::settings
