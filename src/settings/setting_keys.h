/*
 * Gathers the names under which settings are stored, so that code reading or writing a setting
 * shares one spelling. On/off settings and some numbers carry their default, and those numbers
 * their range as well; the other keys are bare names whose defaults and parsing are kept with
 * their readers. The texts are the stored format itself: after a change to one, a value saved
 * under the old name is no longer found. The constants are inline, so including this header in
 * many source files still gives one object for each.
 */
#pragma once

#include <cstdint>
#include <string_view>

// The stored keys with their defaults, for every reader of app_settings:
// the settings store and the stores that read a key over their own
// connection use the same names and defaults.
namespace marlovent::settings::keys {

// Keeps a key and its default together, so two readers of the same setting can't disagree on what
// a missing value means.
struct Switch {
  std::string_view key;
  bool fallback;
};

// A number read by parse_u32_in_range and written clamped into [min, max].
struct RangedNumber {
  std::string_view key;
  // Listed before the limits, and expected to lie within them, as it does for the entries below.
  std::uint32_t fallback;
  std::uint32_t min;
  std::uint32_t max;
};

// A default applies to everyone who has never stored the setting, so flipping one here changes
// behaviour for existing users as well as new ones.
inline constexpr Switch kPrivacyProtectionEnabled{"privacy_protection_enabled", true};
inline constexpr Switch kAutoStartEnabled{"auto_start_enabled", false};
inline constexpr Switch kShortcutTypeToSearchEnabled{"shortcut_type_to_search_enabled", false};
inline constexpr Switch kShortcutKeyRepeatSelectEnabled{"shortcut_key_repeat_select_enabled", true};
inline constexpr Switch kFileHistoryEnabled{"file_history_enabled", false};
inline constexpr Switch kRichTextHistoryEnabled{"rich_text_history_enabled", true};
inline constexpr Switch kUpdateCheckOnStartupEnabled{"update_check_on_startup_enabled", false};
// The image switches, like the theme, language and text size keys further down, have no
// counterpart in SafeDiagnosticsSettings, so a change to them doesn't show in the diagnostics.
inline constexpr Switch kImagePreviewKeyboardZoomEnabled{"image_preview_keyboard_zoom_enabled", true};
inline constexpr Switch kTechnicalContentMonospaceEnabled{"technical_content_monospace_enabled", true};
inline constexpr Switch kPinSuggestionsEnabled{"pin_suggestions_enabled", true};
inline constexpr Switch kSnippetExpansionEnabled{"snippet_expansion_enabled", false};
inline constexpr Switch kSnippetExpansionClipboardRestore{"snippet_expansion_clipboard_restore", true};
inline constexpr Switch kSnippetSuggestionEnabled{"snippet_suggestion_enabled", true};
inline constexpr Switch kSnippetSuggestionShowPreview{"snippet_suggestion_show_preview", false};
inline constexpr Switch kSnippetSuggestionUseSpaceToExpandExactMatch{
    "snippet_suggestion_use_space_to_expand_exact_match", false};
// Local AI starts off while both pause conditions start on, so a user who only turns it on also
// gets pausing on battery and under high load.
inline constexpr Switch kLocalAiEnabled{"local_ai_enabled", false};
inline constexpr Switch kLocalAiPaused{"local_ai_paused", false};
inline constexpr Switch kLocalAiPauseOnBatteryEnabled{"local_ai_pause_on_battery_enabled", true};
inline constexpr Switch kLocalAiPauseOnHighLoadEnabled{"local_ai_pause_on_high_load_enabled", true};
inline constexpr Switch kSemanticSearchEnabled{"semantic_search_enabled", true};
// The group is on by default but its screen OCR is off, so the OCR numbers below have defaults
// even though OCR isn't enabled at first.
inline constexpr Switch kInputRescueEnabled{"input_rescue_enabled", true};
inline constexpr Switch kInputRescueScreenOcrEnabled{"input_rescue_screen_ocr_enabled", false};
inline constexpr Switch kImageTextSearchEnabled{"image_text_search_enabled", true};
inline constexpr Switch kImageSearchAutoOcrEnabled{"image_search_auto_ocr_enabled", false};
inline constexpr Switch kImageSearchExcludePrivateApps{"image_search_exclude_private_apps", true};
inline constexpr Switch kImageSearchOcrSearchEnabled{"image_search_ocr_search_enabled", true};
inline constexpr Switch kImageSearchAiDescriptionManualOnly{"image_search_ai_description_manual_only", true};

// Shortcuts have no default here. They are optional in AppSettings, and an absent one is reported
// in the diagnostics as not configured.
inline constexpr std::string_view kLaunchShortcut = "launch_shortcut";
inline constexpr std::string_view kQuickPasteShortcut = "quick_paste_shortcut";

inline constexpr std::string_view kAppTheme = "app_theme";
inline constexpr std::string_view kDisplayLanguage = "display_language";
inline constexpr std::string_view kHistoryTextSize = "history_text_size";
inline constexpr std::string_view kImagePreviewSize = "image_preview_size";
inline constexpr std::string_view kOpenPositionMode = "open_position_mode";
inline constexpr std::string_view kHistoryDisplayDensity = "history_display_density";
inline constexpr std::string_view kPrivacySensitiveAction = "privacy_sensitive_action";
inline constexpr std::string_view kImagePreviewLargeRatio = "image_preview_large_ratio";
inline constexpr std::string_view kImagePreviewTriggerMode = "image_preview_trigger_mode";
inline constexpr std::string_view kImagePreviewKeyboardZoomKey = "image_preview_keyboard_zoom_key";
inline constexpr std::string_view kSemanticSearchDefaultMode = "semantic_search_default_mode";
inline constexpr std::string_view kHistoryRetentionLimit = "history_retention_limit";
inline constexpr std::string_view kSnippetExpansionPrefix = "snippet_expansion_prefix";

// These three have their default and range in number_settings.cpp instead of a RangedNumber,
// because there a rule also says whether the text is trimmed and whether a number out of range is
// clamped or replaced by the default.
inline constexpr std::string_view kSnippetSuggestionMaxItems = "snippet_suggestion_max_items";
inline constexpr std::string_view kSnippetSuggestionMinChars = "snippet_suggestion_min_chars";
inline constexpr std::string_view kLocalAiUnloadAfterIdleMinutes = "local_ai_unload_after_idle_minutes";
// Width belongs with height and x with y: number_settings.cpp writes both keys of a pair together
// and treats a pair with one key missing as not stored.
inline constexpr std::string_view kWindowWidth = "window_width";
inline constexpr std::string_view kWindowHeight = "window_height";
inline constexpr std::string_view kWindowX = "window_x";
inline constexpr std::string_view kWindowY = "window_y";

// The numbers are default, minimum, maximum: 5, 2, 60 means 5 seconds unless set, and a write of 1
// is stored as 2, one of 100 as 60. All three share a type, so a wrong order would still compile.
inline constexpr RangedNumber kInputRescueIntervalSeconds{"input_rescue_interval_seconds", 5, 2, 60};
inline constexpr RangedNumber kInputRescueMinContentChars{"input_rescue_min_content_chars", 10, 1, 1000};
inline constexpr RangedNumber kInputRescueRetentionDays{"input_rescue_retention_days", 7, 1, 365};
inline constexpr RangedNumber kInputRescueMaxStorageMb{"input_rescue_max_storage_mb", 500, 1, 10000};
inline constexpr RangedNumber kInputRescueScreenOcrIntervalSeconds{"input_rescue_screen_ocr_interval_seconds", 60,
                                                                   30, 600};
// The default equals the minimum, so a user can lengthen this retention but not go below one day.
inline constexpr RangedNumber kInputRescueScreenOcrRetentionDays{"input_rescue_screen_ocr_retention_days", 1, 1, 30};
inline constexpr RangedNumber kInputRescueScreenOcrMaxStorageMb{"input_rescue_screen_ocr_max_storage_mb", 50, 1, 500};

// The settings under these keys are lists. The diagnostics report the application lists, profiles
// and overrides by length only, but copy the trigger keys and confirm keys in full.
inline constexpr std::string_view kPrivacyExcludedSourceApps = "privacy_excluded_source_apps";
inline constexpr std::string_view kInputRescueExcludedApps = "input_rescue_excluded_apps";
inline constexpr std::string_view kInputRescueScreenOcrIncludedApps = "input_rescue_screen_ocr_included_apps";
inline constexpr std::string_view kAppClipboardProfiles = "app_clipboard_profiles";
inline constexpr std::string_view kSnippetExpansionAppOverrides = "snippet_expansion_app_overrides";
inline constexpr std::string_view kSnippetExpansionTriggerKeys = "snippet_expansion_trigger_keys";
inline constexpr std::string_view kSnippetSuggestionConfirmKeys = "snippet_suggestion_confirm_keys";

}  // namespace marlovent::settings::keys
