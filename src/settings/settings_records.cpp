#include "settings/settings_records.h"

namespace marlovent::settings {
namespace {

template <class T>
core::Json array_of(const std::vector<T>& values) {
  core::Json out = core::Json::array();
  for (const auto& value : values) {
    if constexpr (std::is_same_v<T, std::string>) {
      out.push_back(value);
    } else {
      out.push_back(to_json_value(value));
    }
  }
  return out;
}

core::Json optional_text(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

template <class E>
core::Json word_of(E value) {
  return std::string(word(value));
}

}  // namespace

core::Json to_json_value(const AppSettings& s) {
  core::Json out = core::Json::object();
  out["launchShortcut"] = optional_text(s.launch_shortcut);
  out["quickPasteShortcut"] = optional_text(s.quick_paste_shortcut);
  out["openPositionMode"] = word_of(s.open_position_mode);
  out["historyRetentionLimit"] = write_history_retention_limit(s.history_retention_limit);
  out["privacyProtectionEnabled"] = s.privacy_protection_enabled;
  out["privacySensitiveAction"] = word_of(s.privacy_sensitive_action);
  out["privacyExcludedSourceApps"] = array_of(s.privacy_excluded_source_apps);
  out["appClipboardProfiles"] = array_of(s.app_clipboard_profiles);
  out["autoStartEnabled"] = s.auto_start_enabled;
  out["displayLanguage"] = word_of(s.display_language);
  out["shortcutTypeToSearchEnabled"] = s.shortcut_type_to_search_enabled;
  out["shortcutKeyRepeatSelectEnabled"] = s.shortcut_key_repeat_select_enabled;
  out["fileHistoryEnabled"] = s.file_history_enabled;
  out["richTextHistoryEnabled"] = s.rich_text_history_enabled;
  out["updateCheckOnStartupEnabled"] = s.update_check_on_startup_enabled;
  out["imagePreviewKeyboardZoomEnabled"] = s.image_preview_keyboard_zoom_enabled;
  out["imagePreviewKeyboardZoomKey"] = word_of(s.image_preview_keyboard_zoom_key);
  out["imagePreviewTriggerMode"] = word_of(s.image_preview_trigger_mode);
  out["imagePreviewSize"] = word_of(s.image_preview_size);
  out["imagePreviewLargeRatio"] = word_of(s.image_preview_large_ratio);
  out["historyDisplayDensity"] = word_of(s.history_display_density);
  out["appTheme"] = word_of(s.app_theme);
  out["historyTextSize"] = word_of(s.history_text_size);
  out["technicalContentMonospaceEnabled"] = s.technical_content_monospace_enabled;
  out["pinSuggestionsEnabled"] = s.pin_suggestions_enabled;
  out["snippetExpansionEnabled"] = s.snippet_expansion_enabled;
  out["snippetExpansionPrefix"] = s.snippet_expansion_prefix;
  out["snippetExpansionTriggerKeys"] = array_of(s.snippet_expansion_trigger_keys);
  out["snippetExpansionAppOverrides"] = array_of(s.snippet_expansion_app_overrides);
  out["snippetExpansionClipboardRestore"] = s.snippet_expansion_clipboard_restore;
  out["snippetSuggestionEnabled"] = s.snippet_suggestion_enabled;
  out["snippetSuggestionMinChars"] = s.snippet_suggestion_min_chars;
  out["snippetSuggestionMaxItems"] = s.snippet_suggestion_max_items;
  out["snippetSuggestionConfirmKeys"] = array_of(s.snippet_suggestion_confirm_keys);
  out["snippetSuggestionShowPreview"] = s.snippet_suggestion_show_preview;
  out["snippetSuggestionUseSpaceToExpandExactMatch"] = s.snippet_suggestion_use_space_to_expand_exact_match;
  out["localAiEnabled"] = s.local_ai_enabled;
  out["localAiPaused"] = s.local_ai_paused;
  out["localAiPauseOnBatteryEnabled"] = s.local_ai_pause_on_battery_enabled;
  out["localAiPauseOnHighLoadEnabled"] = s.local_ai_pause_on_high_load_enabled;
  out["localAiUnloadAfterIdleMinutes"] = s.local_ai_unload_after_idle_minutes;
  out["semanticSearchEnabled"] = s.semantic_search_enabled;
  out["semanticSearchDefaultMode"] = word_of(s.semantic_search_default_mode);
  out["inputRescue"] = to_json_value(s.input_rescue);
  return out;
}

core::Json to_json_value(const InputRescueSettings& s) {
  core::Json out = core::Json::object();
  out["enabled"] = s.enabled;
  out["intervalSeconds"] = s.interval_seconds;
  out["minContentChars"] = s.min_content_chars;
  out["retentionDays"] = s.retention_days;
  out["maxStorageMb"] = s.max_storage_mb;
  out["excludedApps"] = array_of(s.excluded_apps);
  out["screenOcrEnabled"] = s.screen_ocr_enabled;
  out["screenOcrIntervalSeconds"] = s.screen_ocr_interval_seconds;
  out["screenOcrRetentionDays"] = s.screen_ocr_retention_days;
  out["screenOcrMaxStorageMb"] = s.screen_ocr_max_storage_mb;
  out["screenOcrIncludedApps"] = array_of(s.screen_ocr_included_apps);
  return out;
}

core::Json to_json_value(const ImageSearchSettings& s) {
  core::Json out = core::Json::object();
  out["imageTextSearchEnabled"] = s.image_text_search_enabled;
  out["autoOcrEnabled"] = s.auto_ocr_enabled;
  out["excludePrivateApps"] = s.exclude_private_apps;
  out["ocrSearchEnabled"] = s.ocr_search_enabled;
  out["aiDescriptionManualOnly"] = s.ai_description_manual_only;
  return out;
}

core::Json to_json_value(const WindowSizeSetting& size) {
  core::Json out = core::Json::object();
  out["width"] = size.width;
  out["height"] = size.height;
  return out;
}

core::Json to_json_value(const WindowPositionSetting& position) {
  core::Json out = core::Json::object();
  out["x"] = position.x;
  out["y"] = position.y;
  return out;
}

core::Json to_json_value(DisplayLanguage language) { return word_of(language); }

}  // namespace marlovent::settings
