#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "settings/app_records.h"
#include "settings/value_forms.h"

// The records the settings commands answer with, each written with its
// members in declared order, every member present, null for none.
namespace marlovent::settings {

struct InputRescueSettings {
  bool enabled = true;
  std::uint32_t interval_seconds = 5;
  std::uint32_t min_content_chars = 10;
  std::uint32_t retention_days = 7;
  std::uint32_t max_storage_mb = 500;
  std::vector<std::string> excluded_apps;
  bool screen_ocr_enabled = false;
  std::uint32_t screen_ocr_interval_seconds = 60;
  std::uint32_t screen_ocr_retention_days = 1;
  std::uint32_t screen_ocr_max_storage_mb = 50;
  std::vector<std::string> screen_ocr_included_apps;
  friend bool operator==(const InputRescueSettings&, const InputRescueSettings&) = default;
};

// The complete settings record, 44 members; built afresh by load_settings.
struct AppSettings {
  std::optional<std::string> launch_shortcut;
  std::optional<std::string> quick_paste_shortcut;
  OpenPositionMode open_position_mode = OpenPositionMode::Last;
  HistoryRetentionLimit history_retention_limit = HistoryRetentionLimit::items(1000);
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
  ImagePreviewKeyboardZoomKey image_preview_keyboard_zoom_key = ImagePreviewKeyboardZoomKey::Z;
  ImagePreviewTriggerMode image_preview_trigger_mode = ImagePreviewTriggerMode::InstantHover;
  ImagePreviewSize image_preview_size = ImagePreviewSize::Medium;
  ImagePreviewLargeRatio image_preview_large_ratio = ImagePreviewLargeRatio::Seventy;
  HistoryDisplayDensity history_display_density = HistoryDisplayDensity::Standard;
  AppTheme app_theme = AppTheme::Standard;
  HistoryTextSize history_text_size = HistoryTextSize::Medium;
  bool technical_content_monospace_enabled = true;
  bool pin_suggestions_enabled = true;
  bool snippet_expansion_enabled = false;
  std::string snippet_expansion_prefix = ";";
  std::vector<TextExpansionConfirmKey> snippet_expansion_trigger_keys;
  std::vector<SnippetExpansionAppOverride> snippet_expansion_app_overrides;
  bool snippet_expansion_clipboard_restore = true;
  bool snippet_suggestion_enabled = true;
  std::uint32_t snippet_suggestion_min_chars = 1;
  std::uint32_t snippet_suggestion_max_items = 5;
  std::vector<TextExpansionConfirmKey> snippet_suggestion_confirm_keys;
  bool snippet_suggestion_show_preview = false;
  bool snippet_suggestion_use_space_to_expand_exact_match = false;
  bool local_ai_enabled = false;
  bool local_ai_paused = false;
  bool local_ai_pause_on_battery_enabled = true;
  bool local_ai_pause_on_high_load_enabled = true;
  std::uint32_t local_ai_unload_after_idle_minutes = 10;
  bool semantic_search_enabled = true;
  HistorySearchMode semantic_search_default_mode = HistorySearchMode::Smart;
  InputRescueSettings input_rescue;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct ImageSearchSettings {
  bool image_text_search_enabled = true;
  bool auto_ocr_enabled = false;
  bool exclude_private_apps = true;
  bool ocr_search_enabled = true;
  bool ai_description_manual_only = true;
  friend bool operator==(const ImageSearchSettings&, const ImageSearchSettings&) = default;
};

struct WindowSizeSetting {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowSizeSetting&, const WindowSizeSetting&) = default;
};

struct WindowPositionSetting {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowPositionSetting&, const WindowPositionSetting&) = default;
};

core::Json to_json_value(const AppSettings& settings);
core::Json to_json_value(const InputRescueSettings& settings);
core::Json to_json_value(const ImageSearchSettings& settings);
core::Json to_json_value(const WindowSizeSetting& size);
core::Json to_json_value(const WindowPositionSetting& position);
// The bare word, such as "system".
core::Json to_json_value(DisplayLanguage language);

}  // namespace marlovent::settings
