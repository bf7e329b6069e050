/*
 * Turns list settings from stored JSON text into typed vectors and back. On a load, the row's text
 * or its absence goes to a reader that decodes it, picks the default where needed and normalises
 * what was stored. On a store, the given list is normalised and encoded first, then written, and
 * the whole settings record is reloaded as the answer. The readers work on text alone without a
 * repository, which lets load_settings.cpp apply two of them to rows it has fetched as a group.
 */
#include "settings/list_settings.h"

#include "privacy/app_keys.h"
#include "settings/load_settings.h"
#include "settings/setting_keys.h"
#include "settings/stored_json.h"

namespace marlovent::settings {
namespace {

// Hands a missing row to the reader as an empty optional and doesn't take a fallback itself, so
// each reader decides what absence means. A failed read is returned before the reader runs.
template <class T, class Read>
SettingsResult<T> load_list(SettingsRepository& repository, std::string_view key, Read read) {
  auto text = storage::read_setting(repository, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return read(std::nullopt);
  // The view points into the local text, so the reader must return a list that owns its entries.
  return read(std::string_view(**text));
}

// The list is normalised and encoded before the mutex is taken.
SettingsResult<AppSettings> store_list(SettingsRepository& repository, std::string_view key, const std::string& json) {
  if (auto written = storage::write_setting(repository, key, json); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return load_settings(repository);
}

}  // namespace

// Copies the shared constant keys into a new vector of owned strings on each call, so a caller may
// change its copy freely.
std::vector<std::string> default_input_rescue_excluded_apps_list() {
  return {privacy::DEFAULT_INPUT_RESCUE_EXCLUDED_APP_KEYS.begin(), privacy::DEFAULT_INPUT_RESCUE_EXCLUDED_APP_KEYS.end()};
}

// Separates three cases: no text and undecodable text both answer the fallback, while a decoded
// array is normalised and returned. The fallback is returned as given, without normalising, so
// callers should pass one that is already in normal form. An array that decodes to no entries
// doesn't bring the fallback back, which lets a saved empty list differ from an unset one.
std::vector<std::string> read_app_key_list(std::optional<std::string_view> text,
                                           const std::vector<std::string>& fallback) {
  if (!text) return fallback;
  const auto entries = read_string_list(*text);
  if (!entries) return fallback;
  return privacy::normalize_app_key_list(*entries);
}

std::vector<std::string> default_input_rescue_excluded_apps(std::optional<std::string_view> text) {
  return read_app_key_list(text, default_input_rescue_excluded_apps_list());
}

// The empty fallback means that no app is included until a list has been stored.
std::vector<std::string> normalize_screen_ocr_included_apps(std::optional<std::string_view> text) {
  return read_app_key_list(text, {});
}

// Absence and undecodable text both end as an empty list; there are no built-in profiles to fall
// back to.
std::vector<AppClipboardProfile> read_app_clipboard_profiles_setting(std::optional<std::string_view> text) {
  if (!text) return {};
  return normalize_app_clipboard_profiles(read_app_clipboard_profiles(*text).value_or(std::vector<AppClipboardProfile>{}));
}

// The built-in overrides stand in only for a missing or undecodable text. They aren't merged into
// a stored list, so a default override left out of a valid array stays out unless the normaliser
// adds it.
std::vector<SnippetExpansionAppOverride> read_snippet_expansion_app_overrides_setting(
    std::optional<std::string_view> text) {
  if (!text) return default_snippet_expansion_app_overrides();
  const auto stored = read_snippet_expansion_app_overrides(*text);
  if (!stored) return default_snippet_expansion_app_overrides();
  return normalize_snippet_expansion_app_overrides(*stored);
}

// Missing and undecodable text both become an empty list here, and the normaliser then decides
// what an empty list means. Any default keys must therefore come from normalize_trigger_keys; this
// function holds none.
std::vector<TextExpansionConfirmKey> read_trigger_keys_setting(std::optional<std::string_view> text) {
  const auto stored = text ? read_text_expansion_confirm_keys(*text) : std::nullopt;
  return normalize_trigger_keys(stored.value_or(std::vector<TextExpansionConfirmKey>{}));
}

// Decodes the same format as the trigger keys but applies its own normaliser, so the two settings
// can differ in which keys they keep and in their defaults.
std::vector<TextExpansionConfirmKey> read_confirm_keys_setting(std::optional<std::string_view> text) {
  const auto stored = text ? read_text_expansion_confirm_keys(*text) : std::nullopt;
  return normalize_confirm_keys(stored.value_or(std::vector<TextExpansionConfirmKey>{}));
}

SettingsResult<std::vector<std::string>> load_privacy_excluded_source_apps(SettingsRepository& repository) {
  return load_list<std::vector<std::string>>(repository, keys::kPrivacyExcludedSourceApps,
                                             [](std::optional<std::string_view> text) {
                                               // The wrapper fixes an empty fallback, since
                                               // load_list passes the reader only the text.
                                               return read_app_key_list(text, {});
                                             });
}

SettingsResult<std::vector<AppClipboardProfile>> load_app_clipboard_profiles(SettingsRepository& repository) {
  return load_list<std::vector<AppClipboardProfile>>(repository, keys::kAppClipboardProfiles,
                                                     read_app_clipboard_profiles_setting);
}

SettingsResult<std::vector<SnippetExpansionAppOverride>> load_snippet_expansion_app_overrides(
    SettingsRepository& repository) {
  return load_list<std::vector<SnippetExpansionAppOverride>>(repository, keys::kSnippetExpansionAppOverrides,
                                                             read_snippet_expansion_app_overrides_setting);
}

SettingsResult<std::vector<TextExpansionConfirmKey>> load_snippet_expansion_trigger_keys(
    SettingsRepository& repository) {
  return load_list<std::vector<TextExpansionConfirmKey>>(repository, keys::kSnippetExpansionTriggerKeys,
                                                         read_trigger_keys_setting);
}

SettingsResult<std::vector<TextExpansionConfirmKey>> load_snippet_suggestion_confirm_keys(
    SettingsRepository& repository) {
  return load_list<std::vector<TextExpansionConfirmKey>>(repository, keys::kSnippetSuggestionConfirmKeys,
                                                         read_confirm_keys_setting);
}

// Applies the same app key normaliser that the reader uses, so the row is already in the form that
// a later load produces.
SettingsResult<AppSettings> store_privacy_excluded_source_apps(SettingsRepository& repository,
                                                               const std::vector<std::string>& apps) {
  return store_list(repository, keys::kPrivacyExcludedSourceApps, write_string_list(privacy::normalize_app_key_list(apps)));
}

// Once this has written a row, the built-in excluded keys no longer apply by themselves; the saved
// list replaces them and isn't added to them.
SettingsResult<AppSettings> store_input_rescue_excluded_apps(SettingsRepository& repository,
                                                             const std::vector<std::string>& apps) {
  return store_list(repository, keys::kInputRescueExcludedApps, write_string_list(privacy::normalize_app_key_list(apps)));
}

SettingsResult<AppSettings> store_input_rescue_screen_ocr_included_apps(SettingsRepository& repository,
                                                                        const std::vector<std::string>& apps) {
  return store_list(repository, keys::kInputRescueScreenOcrIncludedApps,
                    write_string_list(privacy::normalize_app_key_list(apps)));
}

SettingsResult<AppSettings> store_app_clipboard_profiles(SettingsRepository& repository,
                                                         const std::vector<AppClipboardProfile>& profiles) {
  return store_list(repository, keys::kAppClipboardProfiles,
                    write_app_clipboard_profiles(normalize_app_clipboard_profiles(profiles)));
}

SettingsResult<AppSettings> store_snippet_expansion_app_overrides(
    SettingsRepository& repository, const std::vector<SnippetExpansionAppOverride>& overrides) {
  return store_list(repository, keys::kSnippetExpansionAppOverrides,
                    write_snippet_expansion_app_overrides(normalize_snippet_expansion_app_overrides(overrides)));
}

// Normalising before encoding means an empty list from the caller is stored as whatever the
// normaliser makes of it, under the same rule that a load applies.
SettingsResult<AppSettings> store_snippet_expansion_trigger_keys(SettingsRepository& repository,
                                                                 const std::vector<TextExpansionConfirmKey>& confirm_keys) {
  return store_list(repository, keys::kSnippetExpansionTriggerKeys,
                    write_text_expansion_confirm_keys(normalize_trigger_keys(confirm_keys)));
}

// Must use the confirm key normaliser, matching read_confirm_keys_setting. The trigger key one has
// the same parameter type, so a mix-up would still compile.
SettingsResult<AppSettings> store_snippet_suggestion_confirm_keys(SettingsRepository& repository,
                                                                  const std::vector<TextExpansionConfirmKey>& confirm_keys) {
  return store_list(repository, keys::kSnippetSuggestionConfirmKeys,
                    write_text_expansion_confirm_keys(normalize_confirm_keys(confirm_keys)));
}

}  // namespace marlovent::settings
