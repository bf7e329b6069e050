/*
 * Builds the settings records from the repository. The main record is filled field by field
 * through the getters of the other settings files, with one shared failure slot that stops further
 * reads after the first error. The input rescue and image search groups instead fetch their rows
 * with one call each and parse the texts by position, so the order of keys and the order of use
 * must match. A caller gets either a complete record or the repository error, and no partly filled
 * record leaves these functions. Setters in the other files call load_settings after a write, so
 * its cost and its failures are theirs too.
 */
#include "settings/load_settings.h"

#include <array>

#include "settings/choice_settings.h"
#include "settings/list_settings.h"
#include "settings/number_settings.h"
#include "settings/setting_keys.h"
#include "settings/setting_readers.h"
#include "settings/shortcut_settings.h"
#include "settings/switch_settings.h"

namespace marlovent::settings {
namespace {

// Runs one getter into one field; false once a getter failed, so the later
// getters are not called.
template <class T, class Getter>
bool read_into(T& field, Getter getter, SettingsRepository& repository,
               std::optional<storage::SettingsRepositoryError>& failure) {
  // The shared failure slot controls the sequence, which is why callers can ignore the returned
  // bool. If the second getter fails, each later call returns here without touching the
  // repository.
  if (failure) return false;
  auto value = getter(repository);
  if (!value) {
    // Set at most once, because the check above stops later calls; the reported error is therefore
    // the first one met.
    failure = std::move(value.error());
    return false;
  }
  // The field is assigned only after a successful read; otherwise it keeps its initial value.
  field = std::move(*value);
  return true;
}

// Keeps the difference between no row and an empty text. The view borrows from the stored string,
// so the fetched texts must outlive its use.
std::optional<std::string_view> text_of(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return std::string_view(*stored);
}

}  // namespace

// A new field needs its own line here, or the record will carry the field's initial value whatever
// is stored.
SettingsResult<AppSettings> load_settings(SettingsRepository& repository) {
  AppSettings s;
  std::optional<storage::SettingsRepositoryError> failure;
  auto& r = repository;
  read_into(s.launch_shortcut, load_launch_shortcut, r, failure);
  read_into(s.quick_paste_shortcut, load_quick_paste_shortcut, r, failure);
  read_into(s.open_position_mode, load_open_position_mode, r, failure);
  read_into(s.history_retention_limit, load_history_retention_limit, r, failure);
  read_into(s.privacy_protection_enabled, load_privacy_protection_enabled, r, failure);
  read_into(s.privacy_sensitive_action, load_privacy_sensitive_action, r, failure);
  read_into(s.privacy_excluded_source_apps, load_privacy_excluded_source_apps, r, failure);
  read_into(s.app_clipboard_profiles, load_app_clipboard_profiles, r, failure);
  read_into(s.auto_start_enabled, load_auto_start_enabled, r, failure);
  read_into(s.display_language, load_display_language, r, failure);
  read_into(s.shortcut_type_to_search_enabled, load_shortcut_type_to_search_enabled, r, failure);
  read_into(s.shortcut_key_repeat_select_enabled, load_shortcut_key_repeat_select_enabled, r, failure);
  read_into(s.file_history_enabled, load_file_history_enabled, r, failure);
  read_into(s.rich_text_history_enabled, load_rich_text_history_enabled, r, failure);
  read_into(s.update_check_on_startup_enabled, load_update_check_on_startup_enabled, r, failure);
  read_into(s.image_preview_keyboard_zoom_enabled, load_image_preview_keyboard_zoom_enabled, r, failure);
  read_into(s.image_preview_keyboard_zoom_key, load_image_preview_keyboard_zoom_key, r, failure);
  read_into(s.image_preview_trigger_mode, load_image_preview_trigger_mode, r, failure);
  read_into(s.image_preview_size, load_image_preview_size, r, failure);
  read_into(s.image_preview_large_ratio, load_image_preview_large_ratio, r, failure);
  read_into(s.history_display_density, load_history_display_density, r, failure);
  read_into(s.app_theme, load_app_theme, r, failure);
  read_into(s.history_text_size, load_history_text_size, r, failure);
  read_into(s.technical_content_monospace_enabled, load_technical_content_monospace_enabled, r, failure);
  read_into(s.pin_suggestions_enabled, load_pin_suggestions_enabled, r, failure);
  read_into(s.snippet_expansion_enabled, load_snippet_expansion_enabled, r, failure);
  read_into(s.snippet_expansion_prefix, load_snippet_expansion_prefix, r, failure);
  read_into(s.snippet_expansion_trigger_keys, load_snippet_expansion_trigger_keys, r, failure);
  read_into(s.snippet_expansion_app_overrides, load_snippet_expansion_app_overrides, r, failure);
  read_into(s.snippet_expansion_clipboard_restore, load_snippet_expansion_clipboard_restore, r, failure);
  read_into(s.snippet_suggestion_enabled, load_snippet_suggestion_enabled, r, failure);
  read_into(s.snippet_suggestion_min_chars, load_snippet_suggestion_min_chars, r, failure);
  read_into(s.snippet_suggestion_max_items, load_snippet_suggestion_max_items, r, failure);
  read_into(s.snippet_suggestion_confirm_keys, load_snippet_suggestion_confirm_keys, r, failure);
  read_into(s.snippet_suggestion_show_preview, load_snippet_suggestion_show_preview, r, failure);
  read_into(s.snippet_suggestion_use_space_to_expand_exact_match,
            load_snippet_suggestion_use_space_to_expand_exact_match, r, failure);
  read_into(s.local_ai_enabled, load_local_ai_enabled, r, failure);
  read_into(s.local_ai_paused, load_local_ai_paused, r, failure);
  read_into(s.local_ai_pause_on_battery_enabled, load_local_ai_pause_on_battery_enabled, r, failure);
  read_into(s.local_ai_pause_on_high_load_enabled, load_local_ai_pause_on_high_load_enabled, r, failure);
  read_into(s.local_ai_unload_after_idle_minutes, load_local_ai_unload_after_idle_minutes, r, failure);
  read_into(s.semantic_search_enabled, load_semantic_search_enabled, r, failure);
  read_into(s.semantic_search_default_mode, load_semantic_search_default_mode, r, failure);
  // The nested group loads through the same helper, so its failure also fails the whole record.
  read_into(s.input_rescue, load_input_rescue_settings, r, failure);
  // The single check after all the reads; a partly filled record is dropped here.
  if (failure) return std::unexpected(std::move(*failure));
  return s;
}

// Also usable without loading the full record. A missing row isn't an error: it reaches the parser
// as an empty optional together with the key's fallback.
SettingsResult<InputRescueSettings> load_input_rescue_settings(SettingsRepository& repository) {
  // The position in this array is the index used below, so inserting or moving a key means
  // renumbering the reads. For example, kInputRescueExcludedApps stands sixth and is read as t[5].
  constexpr std::array<std::string_view, 11> kKeys = {
      keys::kInputRescueEnabled.key,
      keys::kInputRescueIntervalSeconds.key,
      keys::kInputRescueMinContentChars.key,
      keys::kInputRescueRetentionDays.key,
      keys::kInputRescueMaxStorageMb.key,
      keys::kInputRescueExcludedApps,
      keys::kInputRescueScreenOcrEnabled.key,
      keys::kInputRescueScreenOcrIntervalSeconds.key,
      keys::kInputRescueScreenOcrRetentionDays.key,
      keys::kInputRescueScreenOcrMaxStorageMb.key,
      keys::kInputRescueScreenOcrIncludedApps,
  };
  auto texts = storage::read_settings(repository, kKeys);
  if (!texts) return std::unexpected(std::move(texts.error()));
  const auto& t = *texts;
  // Takes the fallback and both bounds from the key, so the range of a number is defined in one
  // place. The index and the key must name the same row: number(1, ...) goes with the interval at
  // position 1, and a mismatch would still compile.
  auto number = [&](std::size_t i, const keys::RangedNumber& key) {
    return parse_u32_in_range(text_of(t[i]), key.fallback, key.min, key.max);
  };
  InputRescueSettings s;
  s.enabled = parse_bool_setting(text_of(t[0]), keys::kInputRescueEnabled.fallback);
  s.interval_seconds = number(1, keys::kInputRescueIntervalSeconds);
  s.min_content_chars = number(2, keys::kInputRescueMinContentChars);
  s.retention_days = number(3, keys::kInputRescueRetentionDays);
  s.max_storage_mb = number(4, keys::kInputRescueMaxStorageMb);
  // The two app lists differ in their default: this one falls back to the built-in keys, the
  // screen OCR list to an empty one.
  s.excluded_apps = default_input_rescue_excluded_apps(text_of(t[5]));
  s.screen_ocr_enabled = parse_bool_setting(text_of(t[6]), keys::kInputRescueScreenOcrEnabled.fallback);
  s.screen_ocr_interval_seconds = number(7, keys::kInputRescueScreenOcrIntervalSeconds);
  s.screen_ocr_retention_days = number(8, keys::kInputRescueScreenOcrRetentionDays);
  s.screen_ocr_max_storage_mb = number(9, keys::kInputRescueScreenOcrMaxStorageMb);
  s.screen_ocr_included_apps = normalize_screen_ocr_included_apps(text_of(t[10]));
  return s;
}

// A group of its own that load_settings doesn't include, so callers have to ask for it separately.
SettingsResult<ImageSearchSettings> load_image_search_settings(SettingsRepository& repository) {
  // Each entry carries both key and fallback, so the names to fetch and the defaults to apply come
  // from one table and can't drift apart.
  constexpr std::array<keys::Switch, 5> kSwitches = {
      keys::kImageTextSearchEnabled, keys::kImageSearchAutoOcrEnabled, keys::kImageSearchExcludePrivateApps,
      keys::kImageSearchOcrSearchEnabled, keys::kImageSearchAiDescriptionManualOnly,
  };
  std::array<std::string_view, 5> names;
  for (std::size_t i = 0; i < kSwitches.size(); ++i) names[i] = kSwitches[i].key;
  auto texts = storage::read_settings(repository, names);
  if (!texts) return std::unexpected(std::move(texts.error()));
  // Uses one index for the fetched text and its switch, which holds because names was filled in
  // the order of kSwitches.
  auto value = [&](std::size_t i) { return parse_bool_setting(text_of((*texts)[i]), kSwitches[i].fallback); };
  // The fields are filled by position, so the order of kSwitches must follow the member order of
  // ImageSearchSettings. All the values are bools, and the compiler wouldn't notice a swap.
  return ImageSearchSettings{value(0), value(1), value(2), value(3), value(4)};
}

}  // namespace marlovent::settings
