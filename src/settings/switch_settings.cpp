/*
 * Reads and writes the on/off settings. The public functions are thin wrappers that each bind one
 * keys::Switch entry, which carries the storage key and the default. A load runs through
 * load_switch to parse_bool_setting. A store runs through store_switch, which writes the word and
 * then reloads a whole record, so the caller gets what the repository now holds and not an echo of
 * its argument. The reload function passed in decides which record that is. No state is kept here
 * between calls.
 */
#include "settings/switch_settings.h"

#include "settings/load_settings.h"
#include "settings/setting_readers.h"

namespace marlovent::settings {

// Keeps two outcomes apart: a failed read is an error, while a missing row or an unknown word
// quietly gives key.fallback. With a fallback of true, a stored "yes" reads as true and a stored "
// FALSE " as false.
SettingsResult<bool> load_switch(SettingsRepository& repository, const keys::Switch& key) {
  auto text = storage::read_setting(repository, key.key);
  // Tests whether the read worked, not whether a row exists; a missing row goes on to the parser
  // as an empty optional.
  if (!text) return std::unexpected(std::move(text.error()));
  // The parser gets a view into the string held by text, which lives until this function returns.
  return parse_bool_setting(*text, key.fallback);
}

// Writes a row even when the value equals the fallback. From then on the row decides, and a later
// change of the fallback no longer reaches this setting.
SettingsResult<void> write_switch(SettingsRepository& repository, const keys::Switch& key, bool value) {
  // The reader also accepts "1" and "0", but only these two words are written; both are
  // recognised, so a stored value reads back the same whatever the fallback is.
  return storage::write_setting(repository, key.key, value ? "true" : "false");
}

namespace {

// Reload is called with the repository, and its return type becomes the return type here, so one
// template serves both the AppSettings and the ImageSearchSettings stores. The type must accept
// the write's error through std::unexpected.
template <class Reload>
auto store_switch(SettingsRepository& repository, const keys::Switch& key, bool value, Reload reload)
    -> decltype(reload(repository)) {
  // The write comes first because the reload has to see the new value. If it fails, its error is
  // passed on and nothing is reloaded.
  if (auto written = write_switch(repository, key, value); !written) return std::unexpected(std::move(written.error()));
  // An error from here does not mean the switch kept its old value: the write has already reported
  // success.
  return reload(repository);
}

}  // namespace

// These loads differ only in the entry they name. The load and the store of one switch must name
// the same entry, or a stored value would not be read back.
SettingsResult<bool> load_privacy_protection_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kPrivacyProtectionEnabled); }
// Answers from the stored setting alone; the operating system is not asked whether the program
// really starts by itself.
SettingsResult<bool> load_auto_start_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kAutoStartEnabled); }
SettingsResult<bool> load_shortcut_type_to_search_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kShortcutTypeToSearchEnabled); }
SettingsResult<bool> load_shortcut_key_repeat_select_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kShortcutKeyRepeatSelectEnabled); }
SettingsResult<bool> load_file_history_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kFileHistoryEnabled); }
SettingsResult<bool> load_rich_text_history_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kRichTextHistoryEnabled); }
SettingsResult<bool> load_update_check_on_startup_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kUpdateCheckOnStartupEnabled); }
SettingsResult<bool> load_image_preview_keyboard_zoom_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kImagePreviewKeyboardZoomEnabled); }
SettingsResult<bool> load_technical_content_monospace_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kTechnicalContentMonospaceEnabled); }
SettingsResult<bool> load_pin_suggestions_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kPinSuggestionsEnabled); }
SettingsResult<bool> load_snippet_expansion_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kSnippetExpansionEnabled); }
SettingsResult<bool> load_snippet_expansion_clipboard_restore(SettingsRepository& repository) { return load_switch(repository, keys::kSnippetExpansionClipboardRestore); }
SettingsResult<bool> load_snippet_suggestion_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kSnippetSuggestionEnabled); }
SettingsResult<bool> load_snippet_suggestion_show_preview(SettingsRepository& repository) { return load_switch(repository, keys::kSnippetSuggestionShowPreview); }
SettingsResult<bool> load_snippet_suggestion_use_space_to_expand_exact_match(SettingsRepository& repository) { return load_switch(repository, keys::kSnippetSuggestionUseSpaceToExpandExactMatch); }
SettingsResult<bool> load_local_ai_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kLocalAiEnabled); }
// Does not look at local_ai_enabled, so a caller that wants to know whether local AI may run has
// to combine the two.
SettingsResult<bool> load_local_ai_paused(SettingsRepository& repository) { return load_switch(repository, keys::kLocalAiPaused); }
SettingsResult<bool> load_local_ai_pause_on_battery_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kLocalAiPauseOnBatteryEnabled); }
SettingsResult<bool> load_local_ai_pause_on_high_load_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kLocalAiPauseOnHighLoadEnabled); }
// The input rescue and image search switches stored further down have no single load beside these;
// their stores answer with a whole record.
SettingsResult<bool> load_semantic_search_enabled(SettingsRepository& repository) { return load_switch(repository, keys::kSemanticSearchEnabled); }

// With load_settings as the reload, one changed switch comes back inside a complete AppSettings,
// and the caller can replace its whole copy.
SettingsResult<AppSettings> store_privacy_protection_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kPrivacyProtectionEnabled, value, load_settings);
}
// Records the choice only; registering the program to start with the system is not done here.
SettingsResult<AppSettings> store_auto_start_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kAutoStartEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_shortcut_type_to_search_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kShortcutTypeToSearchEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_shortcut_key_repeat_select_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kShortcutKeyRepeatSelectEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_file_history_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kFileHistoryEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_rich_text_history_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kRichTextHistoryEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_update_check_on_startup_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kUpdateCheckOnStartupEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_image_preview_keyboard_zoom_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImagePreviewKeyboardZoomEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_technical_content_monospace_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kTechnicalContentMonospaceEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_pin_suggestions_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kPinSuggestionsEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_snippet_expansion_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSnippetExpansionEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_snippet_expansion_clipboard_restore(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSnippetExpansionClipboardRestore, value, load_settings);
}
// Writes its own key only, so the snippet expansion switch keeps its stored value whichever way
// this one goes.
SettingsResult<AppSettings> store_snippet_suggestion_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSnippetSuggestionEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_snippet_suggestion_show_preview(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSnippetSuggestionShowPreview, value, load_settings);
}
SettingsResult<AppSettings> store_snippet_suggestion_use_space_to_expand_exact_match(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSnippetSuggestionUseSpaceToExpandExactMatch, value, load_settings);
}
SettingsResult<AppSettings> store_local_ai_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kLocalAiEnabled, value, load_settings);
}
// Pausing leaves the row of local_ai_enabled untouched, so ending the pause brings back the
// earlier state.
SettingsResult<AppSettings> store_local_ai_paused(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kLocalAiPaused, value, load_settings);
}
SettingsResult<AppSettings> store_local_ai_pause_on_battery_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kLocalAiPauseOnBatteryEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_local_ai_pause_on_high_load_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kLocalAiPauseOnHighLoadEnabled, value, load_settings);
}
SettingsResult<AppSettings> store_semantic_search_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kSemanticSearchEnabled, value, load_settings);
}
// Input rescue is nested in AppSettings, so this store also reloads with load_settings and answers
// with the whole record, not just the input rescue part.
SettingsResult<AppSettings> store_input_rescue_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kInputRescueEnabled, value, load_settings);
}
// Switches the screen OCR half alone; the main input rescue switch and the stored intervals and
// limits stay as they are.
SettingsResult<AppSettings> store_input_rescue_screen_ocr_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kInputRescueScreenOcrEnabled, value, load_settings);
}
// From here on the reload is load_image_search_settings, which makes the answer an
// ImageSearchSettings. These switches are not members of AppSettings, so load_settings could not
// show the change.
SettingsResult<ImageSearchSettings> store_image_text_search_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImageTextSearchEnabled, value, load_image_search_settings);
}
// Independent of the OCR search switch below: turning automatic OCR off does not rewrite that row.
SettingsResult<ImageSearchSettings> store_image_search_auto_ocr_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImageSearchAutoOcrEnabled, value, load_image_search_settings);
}
SettingsResult<ImageSearchSettings> store_image_search_exclude_private_apps(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImageSearchExcludePrivateApps, value, load_image_search_settings);
}
SettingsResult<ImageSearchSettings> store_image_search_ocr_search_enabled(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImageSearchOcrSearchEnabled, value, load_image_search_settings);
}
SettingsResult<ImageSearchSettings> store_image_search_ai_description_manual_only(SettingsRepository& repository, bool value) {
  return store_switch(repository, keys::kImageSearchAiDescriptionManualOnly, value, load_image_search_settings);
}

}  // namespace marlovent::settings
