/*
 * Declares the plain records that carry settings to the page and the describe functions that tie
 * each JSON name to a member. The conversions at the end turn a filled record into JSON.
 * AppSettings holds InputRescueSettings by value, while ImageSearchSettings and the two window
 * records stand alone. A new member needs two edits, the declaration and a line at the same place
 * in describe: the defaulted equality picks it up by itself, the description does not.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "settings/app_records.h"
#include "settings/value_forms.h"
#include "core/record_fields.h"

// The records the settings commands answer with, each written with its
// members in declared order, every member present, null for none.
namespace marlovent::settings {

// Nested whole inside AppSettings as input_rescue. The screen OCR half has its own switch,
// interval, retention and storage limit, so neither half takes its numbers from the other; by
// default the record is enabled while its screen OCR is off.
struct InputRescueSettings {
  bool enabled = true;
  // The type bounds these numbers only to 32 bits. A narrower range has to be enforced where the
  // text is read, as parse_u32_in_range does.
  std::uint32_t interval_seconds = 5;
  std::uint32_t min_content_chars = 10;
  std::uint32_t retention_days = 7;
  std::uint32_t max_storage_mb = 500;
  std::vector<std::string> excluded_apps;
  bool screen_ocr_enabled = false;
  std::uint32_t screen_ocr_interval_seconds = 60;
  std::uint32_t screen_ocr_retention_days = 1;
  std::uint32_t screen_ocr_max_storage_mb = 50;
  // Has the same type as excluded_apps but the opposite sense, so a mix-up of the two would
  // compile without complaint.
  std::vector<std::string> screen_ocr_included_apps;
  // Compares member by member, the two lists included; the order of the entries in a list counts.
  friend bool operator==(const InputRescueSettings&, const InputRescueSettings&) = default;
};

// The parameter is unnamed and not read: its pointer type alone selects the overload, so no record
// has to exist. Nothing checks that a JSON name suits its member; two swapped bool members would
// still compile and would send each value under the other's name.
constexpr auto describe(const InputRescueSettings*) {
  return core::record(
      "InputRescueSettings",
      core::field("enabled", &InputRescueSettings::enabled),
      core::field("intervalSeconds", &InputRescueSettings::interval_seconds),
      core::field("minContentChars", &InputRescueSettings::min_content_chars),
      core::field("retentionDays", &InputRescueSettings::retention_days),
      core::field("maxStorageMb", &InputRescueSettings::max_storage_mb),
      core::field("excludedApps", &InputRescueSettings::excluded_apps),
      core::field("screenOcrEnabled", &InputRescueSettings::screen_ocr_enabled),
      core::field("screenOcrIntervalSeconds", &InputRescueSettings::screen_ocr_interval_seconds),
      core::field("screenOcrRetentionDays", &InputRescueSettings::screen_ocr_retention_days),
      core::field("screenOcrMaxStorageMb", &InputRescueSettings::screen_ocr_max_storage_mb),
      core::field("screenOcrIncludedApps", &InputRescueSettings::screen_ocr_included_apps));
}

// The complete settings record, 44 members; built afresh by load_settings.
struct AppSettings {
  // No value and an empty string are different states. load_shortcut keeps an empty stored text as
  // it is, while a missing row or a text without accelerator form gives no value.
  std::optional<std::string> launch_shortcut;
  std::optional<std::string> quick_paste_shortcut;
  OpenPositionMode open_position_mode = OpenPositionMode::Last;
  // Made through a named factory and not from a bare number, so the default reads as 1000 items.
  HistoryRetentionLimit history_retention_limit = HistoryRetentionLimit::items(1000);
  // For this and the other switches, load_switch takes its default from the keys::Switch entry and
  // not from this initialiser. Changing a default here alone leaves load_switch answering as
  // before.
  bool privacy_protection_enabled = true;
  PrivacySensitiveAction privacy_sensitive_action = PrivacySensitiveAction::Ignore;
  std::vector<std::string> privacy_excluded_source_apps;
  std::vector<AppClipboardProfile> app_clipboard_profiles;
  bool auto_start_enabled = false;
  DisplayLanguage display_language = DisplayLanguage::System;
  bool shortcut_type_to_search_enabled = false;
  bool shortcut_key_repeat_select_enabled = true;
  bool file_history_enabled = false;
  bool rich_text_history_enabled = true;
  bool update_check_on_startup_enabled = false;
  bool image_preview_keyboard_zoom_enabled = true;
  // Kept apart from the switch above, so the record can hold a chosen key while keyboard zoom is
  // off.
  ImagePreviewKeyboardZoomKey image_preview_keyboard_zoom_key = ImagePreviewKeyboardZoomKey::Z;
  ImagePreviewTriggerMode image_preview_trigger_mode = ImagePreviewTriggerMode::InstantHover;
  ImagePreviewSize image_preview_size = ImagePreviewSize::Medium;
  // Present whatever image_preview_size says: the default record pairs the size Medium with the
  // large ratio Seventy.
  ImagePreviewLargeRatio image_preview_large_ratio = ImagePreviewLargeRatio::Seventy;
  HistoryDisplayDensity history_display_density = HistoryDisplayDensity::Standard;
  AppTheme app_theme = AppTheme::Standard;
  HistoryTextSize history_text_size = HistoryTextSize::Medium;
  bool technical_content_monospace_enabled = true;
  bool pin_suggestions_enabled = true;
  bool snippet_expansion_enabled = false;
  // A string and not a character, so the type allows a prefix of several characters as well as an
  // empty one.
  std::string snippet_expansion_prefix = ";";
  // Has the same element type as snippet_suggestion_confirm_keys, but the two lists are
  // independent; a key in one says nothing about the other.
  std::vector<TextExpansionConfirmKey> snippet_expansion_trigger_keys;
  std::vector<SnippetExpansionAppOverride> snippet_expansion_app_overrides;
  bool snippet_expansion_clipboard_restore = true;
  bool snippet_suggestion_enabled = true;
  std::uint32_t snippet_suggestion_min_chars = 1;
  std::uint32_t snippet_suggestion_max_items = 5;
  std::vector<TextExpansionConfirmKey> snippet_suggestion_confirm_keys;
  bool snippet_suggestion_show_preview = false;
  bool snippet_suggestion_use_space_to_expand_exact_match = false;
  // Enabled and paused are two independent flags, each written under its own key, so all four
  // combinations can occur.
  bool local_ai_enabled = false;
  bool local_ai_paused = false;
  bool local_ai_pause_on_battery_enabled = true;
  bool local_ai_pause_on_high_load_enabled = true;
  // Counted in minutes, unlike the intervals of InputRescueSettings, which are in seconds.
  std::uint32_t local_ai_unload_after_idle_minutes = 10;
  bool semantic_search_enabled = true;
  HistorySearchMode semantic_search_default_mode = HistorySearchMode::Smart;
  // Held by value, so copying or comparing an AppSettings covers this part too.
  InputRescueSettings input_rescue;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The fields stand in the same order as the struct's members, and that is the order the JSON is
// written in. Moving a line here without moving the member breaks the match. The last field is
// itself a described record and becomes a nested object.
constexpr auto describe(const AppSettings*) {
  return core::record(
      "AppSettings",
      core::field("launchShortcut", &AppSettings::launch_shortcut),
      core::field("quickPasteShortcut", &AppSettings::quick_paste_shortcut),
      core::field("openPositionMode", &AppSettings::open_position_mode),
      core::field("historyRetentionLimit", &AppSettings::history_retention_limit),
      core::field("privacyProtectionEnabled", &AppSettings::privacy_protection_enabled),
      core::field("privacySensitiveAction", &AppSettings::privacy_sensitive_action),
      core::field("privacyExcludedSourceApps", &AppSettings::privacy_excluded_source_apps),
      core::field("appClipboardProfiles", &AppSettings::app_clipboard_profiles),
      core::field("autoStartEnabled", &AppSettings::auto_start_enabled),
      core::field("displayLanguage", &AppSettings::display_language),
      core::field("shortcutTypeToSearchEnabled", &AppSettings::shortcut_type_to_search_enabled),
      core::field("shortcutKeyRepeatSelectEnabled", &AppSettings::shortcut_key_repeat_select_enabled),
      core::field("fileHistoryEnabled", &AppSettings::file_history_enabled),
      core::field("richTextHistoryEnabled", &AppSettings::rich_text_history_enabled),
      core::field("updateCheckOnStartupEnabled", &AppSettings::update_check_on_startup_enabled),
      core::field("imagePreviewKeyboardZoomEnabled", &AppSettings::image_preview_keyboard_zoom_enabled),
      core::field("imagePreviewKeyboardZoomKey", &AppSettings::image_preview_keyboard_zoom_key),
      core::field("imagePreviewTriggerMode", &AppSettings::image_preview_trigger_mode),
      core::field("imagePreviewSize", &AppSettings::image_preview_size),
      core::field("imagePreviewLargeRatio", &AppSettings::image_preview_large_ratio),
      core::field("historyDisplayDensity", &AppSettings::history_display_density),
      core::field("appTheme", &AppSettings::app_theme),
      core::field("historyTextSize", &AppSettings::history_text_size),
      core::field("technicalContentMonospaceEnabled", &AppSettings::technical_content_monospace_enabled),
      core::field("pinSuggestionsEnabled", &AppSettings::pin_suggestions_enabled),
      core::field("snippetExpansionEnabled", &AppSettings::snippet_expansion_enabled),
      core::field("snippetExpansionPrefix", &AppSettings::snippet_expansion_prefix),
      core::field("snippetExpansionTriggerKeys", &AppSettings::snippet_expansion_trigger_keys),
      core::field("snippetExpansionAppOverrides", &AppSettings::snippet_expansion_app_overrides),
      core::field("snippetExpansionClipboardRestore", &AppSettings::snippet_expansion_clipboard_restore),
      core::field("snippetSuggestionEnabled", &AppSettings::snippet_suggestion_enabled),
      core::field("snippetSuggestionMinChars", &AppSettings::snippet_suggestion_min_chars),
      core::field("snippetSuggestionMaxItems", &AppSettings::snippet_suggestion_max_items),
      core::field("snippetSuggestionConfirmKeys", &AppSettings::snippet_suggestion_confirm_keys),
      core::field("snippetSuggestionShowPreview", &AppSettings::snippet_suggestion_show_preview),
      core::field("snippetSuggestionUseSpaceToExpandExactMatch", &AppSettings::snippet_suggestion_use_space_to_expand_exact_match),
      core::field("localAiEnabled", &AppSettings::local_ai_enabled),
      core::field("localAiPaused", &AppSettings::local_ai_paused),
      core::field("localAiPauseOnBatteryEnabled", &AppSettings::local_ai_pause_on_battery_enabled),
      core::field("localAiPauseOnHighLoadEnabled", &AppSettings::local_ai_pause_on_high_load_enabled),
      core::field("localAiUnloadAfterIdleMinutes", &AppSettings::local_ai_unload_after_idle_minutes),
      core::field("semanticSearchEnabled", &AppSettings::semantic_search_enabled),
      core::field("semanticSearchDefaultMode", &AppSettings::semantic_search_default_mode),
      core::field("inputRescue", &AppSettings::input_rescue));
}

// Not part of AppSettings: the image search stores answer with this record on its own, so a change
// to one of these switches does not show in an AppSettings.
struct ImageSearchSettings {
  bool image_text_search_enabled = true;
  // The only one of the five that starts off. It is separate from ocr_search_enabled, so a default
  // record has OCR search on and automatic OCR off.
  bool auto_ocr_enabled = false;
  bool exclude_private_apps = true;
  bool ocr_search_enabled = true;
  bool ai_description_manual_only = true;
  friend bool operator==(const ImageSearchSettings&, const ImageSearchSettings&) = default;
};

// All five members are bool, so the compiler cannot catch a name paired with the wrong one.
constexpr auto describe(const ImageSearchSettings*) {
  return core::record(
      "ImageSearchSettings",
      core::field("imageTextSearchEnabled", &ImageSearchSettings::image_text_search_enabled),
      core::field("autoOcrEnabled", &ImageSearchSettings::auto_ocr_enabled),
      core::field("excludePrivateApps", &ImageSearchSettings::exclude_private_apps),
      core::field("ocrSearchEnabled", &ImageSearchSettings::ocr_search_enabled),
      core::field("aiDescriptionManualOnly", &ImageSearchSettings::ai_description_manual_only));
}

// The 0 by 0 default is just the state of a new record; the struct refuses neither zero nor
// negative sizes, so code that applies a size has to check it.
struct WindowSizeSetting {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowSizeSetting&, const WindowSizeSetting&) = default;
};

constexpr auto describe(const WindowSizeSetting*) {
  return core::record(
      "WindowSizeSetting",
      core::field("width", &WindowSizeSetting::width),
      core::field("height", &WindowSizeSetting::height));
}

// Signed, so it can hold a place left of or above the origin, as on a second monitor to the left
// of the main one. The default 0, 0 is also a real position, so the record alone cannot show that
// none was stored.
struct WindowPositionSetting {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowPositionSetting&, const WindowPositionSetting&) = default;
};

constexpr auto describe(const WindowPositionSetting*) {
  return core::record(
      "WindowPositionSetting",
      core::field("x", &WindowPositionSetting::x),
      core::field("y", &WindowPositionSetting::y));
}

core::Json to_json_value(const AppSettings& settings);
// Encodes the input rescue part alone, without the AppSettings around it.
core::Json to_json_value(const InputRescueSettings& settings);
core::Json to_json_value(const ImageSearchSettings& settings);
core::Json to_json_value(const WindowSizeSetting& size);
core::Json to_json_value(const WindowPositionSetting& position);
// The bare word, such as "system".
core::Json to_json_value(DisplayLanguage language);

}  // namespace marlovent::settings
