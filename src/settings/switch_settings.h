/*
 * Declares the typed entry points for reading and writing on/off settings in a repository.
 * load_switch and write_switch take the key as an argument, while the named functions leave the
 * caller to pass just the repository and, for a write, the new value. A load answers one bool; a
 * named store answers a whole settings record read back after the write, so the caller can replace
 * its copy in one go. Failures come back through SettingsResult, and the settings themselves live
 * in the repository passed in.
 */
#pragma once

#include "settings/setting_keys.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// The on/off settings, stored as "true" or "false" and read leniently
// (parse_bool_setting with the key's default).
namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

// The default travels with the key, so two callers cannot disagree about it. The result keeps a
// failed read apart from a switch that is off: look for the error before using the bool, or a
// storage failure would pass for false.
SettingsResult<bool> load_switch(SettingsRepository& repository, const keys::Switch& key);
// One upsert of "true" or "false" under one hold of the mutex.
SettingsResult<void> write_switch(SettingsRepository& repository, const keys::Switch& key, bool value);

SettingsResult<bool> load_privacy_protection_enabled(SettingsRepository& repository);
// Answers the stored setting, not whether a sign-in entry exists. That entry belongs to the
// functions of setup/autostart.h, which take this setting as their `enabled` argument.
SettingsResult<bool> load_auto_start_enabled(SettingsRepository& repository);
SettingsResult<bool> load_shortcut_type_to_search_enabled(SettingsRepository& repository);
SettingsResult<bool> load_shortcut_key_repeat_select_enabled(SettingsRepository& repository);
SettingsResult<bool> load_file_history_enabled(SettingsRepository& repository);
SettingsResult<bool> load_rich_text_history_enabled(SettingsRepository& repository);
SettingsResult<bool> load_update_check_on_startup_enabled(SettingsRepository& repository);
SettingsResult<bool> load_image_preview_keyboard_zoom_enabled(SettingsRepository& repository);
SettingsResult<bool> load_technical_content_monospace_enabled(SettingsRepository& repository);
SettingsResult<bool> load_pin_suggestions_enabled(SettingsRepository& repository);
SettingsResult<bool> load_snippet_expansion_enabled(SettingsRepository& repository);
SettingsResult<bool> load_snippet_expansion_clipboard_restore(SettingsRepository& repository);
SettingsResult<bool> load_snippet_suggestion_enabled(SettingsRepository& repository);
SettingsResult<bool> load_snippet_suggestion_show_preview(SettingsRepository& repository);
SettingsResult<bool> load_snippet_suggestion_use_space_to_expand_exact_match(SettingsRepository& repository);
SettingsResult<bool> load_local_ai_enabled(SettingsRepository& repository);
// A switch of its own beside the enabled one. A caller that needs both makes two reads, and
// another writer may change either value between them.
SettingsResult<bool> load_local_ai_paused(SettingsRepository& repository);
SettingsResult<bool> load_local_ai_pause_on_battery_enabled(SettingsRepository& repository);
SettingsResult<bool> load_local_ai_pause_on_high_load_enabled(SettingsRepository& repository);
SettingsResult<bool> load_semantic_search_enabled(SettingsRepository& repository);

// Each writes its key, then answers load_settings (the record as read after
// the write; an error of that read is answered although the value is stored).
SettingsResult<AppSettings> store_privacy_protection_enabled(SettingsRepository& repository, bool value);
// Stores the setting alone; the sign-in entry is written by set_autostart_registry. Storing true
// therefore creates no entry, and repair_autostart_entry does not make up for it, since it leaves
// a missing entry missing.
SettingsResult<AppSettings> store_auto_start_enabled(SettingsRepository& repository, bool value);
// The argument is the new state and not a toggle, so repeating a call stores the same text again.
// Say false is written and the read after it fails: the caller gets an error, the key already
// holds "false", and a second call with false changes nothing but can answer the record.
SettingsResult<AppSettings> store_shortcut_type_to_search_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_shortcut_key_repeat_select_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_file_history_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_rich_text_history_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_update_check_on_startup_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_image_preview_keyboard_zoom_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_technical_content_monospace_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_pin_suggestions_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_snippet_expansion_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_snippet_expansion_clipboard_restore(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_snippet_suggestion_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_snippet_suggestion_show_preview(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_snippet_suggestion_use_space_to_expand_exact_match(SettingsRepository& repository,
                                                                                     bool value);
SettingsResult<AppSettings> store_local_ai_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_local_ai_paused(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_local_ai_pause_on_battery_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_local_ai_pause_on_high_load_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_semantic_search_enabled(SettingsRepository& repository, bool value);
// This switch and the next have a store but no named loader in this header; the answer is still
// the whole AppSettings record.
SettingsResult<AppSettings> store_input_rescue_enabled(SettingsRepository& repository, bool value);
SettingsResult<AppSettings> store_input_rescue_screen_ocr_enabled(SettingsRepository& repository, bool value);

// The image-search switches answer their own group instead.
SettingsResult<ImageSearchSettings> store_image_text_search_enabled(SettingsRepository& repository, bool value);
// The answer is no AppSettings, so a caller that keeps both records can refresh just its
// image-search group from it.
SettingsResult<ImageSearchSettings> store_image_search_auto_ocr_enabled(SettingsRepository& repository, bool value);
SettingsResult<ImageSearchSettings> store_image_search_exclude_private_apps(SettingsRepository& repository,
                                                                            bool value);
SettingsResult<ImageSearchSettings> store_image_search_ocr_search_enabled(SettingsRepository& repository, bool value);
SettingsResult<ImageSearchSettings> store_image_search_ai_description_manual_only(SettingsRepository& repository,
                                                                                  bool value);

}  // namespace marlovent::settings
