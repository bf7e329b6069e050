/*
 * Loads and stores settings that are each kept as one short text under a key. A load fetches the
 * row, answers the fallback when there is none, and otherwise parses the text into its typed
 * value. A store parses the incoming text first, writes the canonical text of the result, and in
 * most cases reloads the whole settings record for the caller. The public functions mainly bind a
 * key to a type and a word rule, while the shared helpers carry the control flow and error
 * handling. Only repository errors are reported as failures; the code has no error path for a text
 * it doesn't recognise.
 */
#include "settings/choice_settings.h"

#include "settings/load_settings.h"
#include "settings/setting_keys.h"

namespace marlovent::settings {
namespace {

// No row reads as `fallback`; a stored text goes through `read`.
template <class T, class Read>
SettingsResult<T> load_choice(SettingsRepository& repository, std::string_view key, T fallback, Read read) {
  // The result has two layers: the outer one says whether the read worked, the inner one whether a
  // row exists. A failed read is passed on and doesn't turn into the fallback, so callers can tell
  // a storage error from an unset key.
  auto text = storage::read_setting(repository, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return fallback;
  // The reader gets a view into the local text, which ends with this call, so its result must own
  // whatever it keeps.
  return read(**text);
}

// Takes the fallback from the word table of the type, so a missing row needs no default at the
// call site. The rule decides how strictly a stored text is matched.
template <class E>
SettingsResult<E> load_word(SettingsRepository& repository, std::string_view key, WordRule rule) {
  return load_choice<E>(repository, key, Words<E>::fallback,
                        [rule](std::string_view text) { return parse_word<E>(text, rule); });
}

// Expects a text that is already canonical, since it is written as given. An error can come from
// the write or from the reload after it; in the second case the new row has already been written,
// so a failure doesn't prove that the old value is still stored.
SettingsResult<AppSettings> store_choice(SettingsRepository& repository, std::string_view key, std::string_view word) {
  if (auto written = storage::write_setting(repository, key, word); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return load_settings(repository);
}

// Passes the text through the enum and back to a word, so the caller's own spelling doesn't reach
// the repository. An unknown word is therefore stored as the default's word instead of being
// rejected.
template <class E>
SettingsResult<AppSettings> store_word(SettingsRepository& repository, std::string_view key, std::string_view text,
                                       WordRule rule) {
  return store_choice(repository, key, word(parse_word<E>(text, rule)));
}

// Used by both the load and the store of this setting, so the two accept the same modes. The
// parsed mode is narrowed afterwards because the setting allows fewer modes than the search mode
// type holds.
HistorySearchMode read_default_search_mode(std::string_view text) {
  return narrow_default_search_mode(parse_semantic_search_default_mode(text));
}

}  // namespace

SettingsResult<AppTheme> load_app_theme(SettingsRepository& repository) {
  return load_word<AppTheme>(repository, keys::kAppTheme, WordRule::Lenient);
}
SettingsResult<DisplayLanguage> load_display_language(SettingsRepository& repository) {
  return load_word<DisplayLanguage>(repository, keys::kDisplayLanguage, WordRule::Lenient);
}
SettingsResult<HistoryTextSize> load_history_text_size(SettingsRepository& repository) {
  return load_word<HistoryTextSize>(repository, keys::kHistoryTextSize, WordRule::Lenient);
}
SettingsResult<ImagePreviewSize> load_image_preview_size(SettingsRepository& repository) {
  return load_word<ImagePreviewSize>(repository, keys::kImagePreviewSize, WordRule::Lenient);
}
// Exact matching is enough for rows written by store_open_position_mode, which trims before it
// stores. A row holding " center " with its spaces would read as the fallback.
SettingsResult<OpenPositionMode> load_open_position_mode(SettingsRepository& repository) {
  return load_word<OpenPositionMode>(repository, keys::kOpenPositionMode, WordRule::Exact);
}
SettingsResult<HistoryDisplayDensity> load_history_display_density(SettingsRepository& repository) {
  return load_word<HistoryDisplayDensity>(repository, keys::kHistoryDisplayDensity, WordRule::Lenient);
}
SettingsResult<PrivacySensitiveAction> load_privacy_sensitive_action(SettingsRepository& repository) {
  return load_word<PrivacySensitiveAction>(repository, keys::kPrivacySensitiveAction, WordRule::Trimmed);
}
SettingsResult<ImagePreviewLargeRatio> load_image_preview_large_ratio(SettingsRepository& repository) {
  return load_word<ImagePreviewLargeRatio>(repository, keys::kImagePreviewLargeRatio, WordRule::Trimmed);
}
SettingsResult<ImagePreviewTriggerMode> load_image_preview_trigger_mode(SettingsRepository& repository) {
  return load_word<ImagePreviewTriggerMode>(repository, keys::kImagePreviewTriggerMode, WordRule::Lenient);
}
SettingsResult<ImagePreviewKeyboardZoomKey> load_image_preview_keyboard_zoom_key(SettingsRepository& repository) {
  return load_word<ImagePreviewKeyboardZoomKey>(repository, keys::kImagePreviewKeyboardZoomKey, WordRule::Lenient);
}
// Goes through load_choice directly because its reader needs the narrowing step, which load_word
// has no place for. The default is therefore spelled out here.
SettingsResult<HistorySearchMode> load_semantic_search_default_mode(SettingsRepository& repository) {
  return load_choice(repository, keys::kSemanticSearchDefaultMode, HistorySearchMode::Smart,
                     read_default_search_mode);
}
// With no row the limit is 1000 items; a stored text is left entirely to the parser.
SettingsResult<HistoryRetentionLimit> load_history_retention_limit(SettingsRepository& repository) {
  return load_choice(repository, keys::kHistoryRetentionLimit, HistoryRetentionLimit::items(1000),
                     parse_history_retention_limit);
}
// The semicolon applies only when no row exists. A stored text, even an empty one, goes to the
// normaliser instead.
SettingsResult<std::string> load_snippet_expansion_prefix(SettingsRepository& repository) {
  return load_choice(repository, keys::kSnippetExpansionPrefix, std::string(";"),
                     normalize_snippet_expansion_prefix);
}

SettingsResult<AppSettings> store_app_theme(SettingsRepository& repository, std::string_view text) {
  return store_word<AppTheme>(repository, keys::kAppTheme, text, WordRule::Lenient);
}
SettingsResult<AppSettings> store_display_language(SettingsRepository& repository, std::string_view text) {
  return store_word<DisplayLanguage>(repository, keys::kDisplayLanguage, text, WordRule::Lenient);
}
SettingsResult<AppSettings> store_history_text_size(SettingsRepository& repository, std::string_view text) {
  return store_word<HistoryTextSize>(repository, keys::kHistoryTextSize, text, WordRule::Lenient);
}
SettingsResult<AppSettings> store_image_preview_size(SettingsRepository& repository, std::string_view text) {
  return store_word<ImagePreviewSize>(repository, keys::kImagePreviewSize, text, WordRule::Lenient);
}
SettingsResult<AppSettings> store_history_display_density(SettingsRepository& repository, std::string_view text) {
  return store_word<HistoryDisplayDensity>(repository, keys::kHistoryDisplayDensity, text, WordRule::Lenient);
}
// Uses the same trimmed rule as its getter; changing one without the other would make the two read
// the same text differently.
SettingsResult<AppSettings> store_privacy_sensitive_action(SettingsRepository& repository, std::string_view text) {
  return store_word<PrivacySensitiveAction>(repository, keys::kPrivacySensitiveAction, text, WordRule::Trimmed);
}
SettingsResult<AppSettings> store_image_preview_large_ratio(SettingsRepository& repository, std::string_view text) {
  return store_word<ImagePreviewLargeRatio>(repository, keys::kImagePreviewLargeRatio, text, WordRule::Trimmed);
}
SettingsResult<AppSettings> store_image_preview_trigger_mode(SettingsRepository& repository, std::string_view text) {
  return store_word<ImagePreviewTriggerMode>(repository, keys::kImagePreviewTriggerMode, text, WordRule::Lenient);
}
SettingsResult<AppSettings> store_image_preview_keyboard_zoom_key(SettingsRepository& repository,
                                                                  std::string_view text) {
  return store_word<ImagePreviewKeyboardZoomKey>(repository, keys::kImagePreviewKeyboardZoomKey, text,
                                                 WordRule::Lenient);
}
SettingsResult<AppSettings> store_semantic_search_default_mode(SettingsRepository& repository,
                                                               std::string_view text) {
  return store_choice(repository, keys::kSemanticSearchDefaultMode, word(read_default_search_mode(text)));
}
// The text is parsed and written out again, so the row holds the limit's own format. The encoded
// text only has to last until store_choice returns, which a temporary in this expression does.
SettingsResult<AppSettings> store_history_retention_limit(SettingsRepository& repository, std::string_view text) {
  return store_choice(repository, keys::kHistoryRetentionLimit,
                      write_history_retention_limit(parse_history_retention_limit(text)));
}
SettingsResult<AppSettings> store_snippet_expansion_prefix(SettingsRepository& repository, std::string_view text) {
  return store_choice(repository, keys::kSnippetExpansionPrefix, normalize_snippet_expansion_prefix(text));
}

// Unlike the other setters here it doesn't reload the record, so an unreadable row of another
// setting can't make this call fail after its write succeeded.
SettingsResult<OpenPositionMode> store_open_position_mode(SettingsRepository& repository, std::string_view text) {
  // Trimming happens on the way in: " center " becomes the center mode and is stored as "center",
  // which the exact getter then recognises.
  const OpenPositionMode mode = parse_word<OpenPositionMode>(text, WordRule::Trimmed);
  if (auto written = storage::write_setting(repository, keys::kOpenPositionMode, word(mode)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return mode;
}

}  // namespace marlovent::settings
