#pragma once

#include <string>
#include <string_view>

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// The settings that take one word out of a fixed set. Getters read a missing
// or unknown word as the default; setters read the given text by the same
// rule and store the canonical word of the result.
namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

SettingsResult<AppTheme> load_app_theme(SettingsRepository& repository);
SettingsResult<DisplayLanguage> load_display_language(SettingsRepository& repository);
SettingsResult<HistoryTextSize> load_history_text_size(SettingsRepository& repository);
SettingsResult<ImagePreviewSize> load_image_preview_size(SettingsRepository& repository);
// The stored text exactly: no trimming, letter case counts.
SettingsResult<OpenPositionMode> load_open_position_mode(SettingsRepository& repository);
SettingsResult<HistoryDisplayDensity> load_history_display_density(SettingsRepository& repository);
// Trimmed, letter case counts.
SettingsResult<PrivacySensitiveAction> load_privacy_sensitive_action(SettingsRepository& repository);
SettingsResult<ImagePreviewLargeRatio> load_image_preview_large_ratio(SettingsRepository& repository);
SettingsResult<ImagePreviewTriggerMode> load_image_preview_trigger_mode(SettingsRepository& repository);
SettingsResult<ImagePreviewKeyboardZoomKey> load_image_preview_keyboard_zoom_key(SettingsRepository& repository);
// Only smart, partial and semantic_only.
SettingsResult<HistorySearchMode> load_semantic_search_default_mode(SettingsRepository& repository);
SettingsResult<HistoryRetentionLimit> load_history_retention_limit(SettingsRepository& repository);
SettingsResult<std::string> load_snippet_expansion_prefix(SettingsRepository& repository);

SettingsResult<AppSettings> store_app_theme(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_display_language(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_history_text_size(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_image_preview_size(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_history_display_density(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_privacy_sensitive_action(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_image_preview_large_ratio(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_image_preview_trigger_mode(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_image_preview_keyboard_zoom_key(SettingsRepository& repository,
                                                                  std::string_view text);
SettingsResult<AppSettings> store_semantic_search_default_mode(SettingsRepository& repository,
                                                               std::string_view text);
// Stores the word only; it prunes no history.
SettingsResult<AppSettings> store_history_retention_limit(SettingsRepository& repository, std::string_view text);
SettingsResult<AppSettings> store_snippet_expansion_prefix(SettingsRepository& repository, std::string_view text);
// Trims, keeps "cursor" or "center" exactly, else stores "last"; answers the
// stored mode without reading the record back.
SettingsResult<OpenPositionMode> store_open_position_mode(SettingsRepository& repository, std::string_view text);

}  // namespace marlovent::settings
