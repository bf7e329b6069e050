/*
 * Declares the list settings at three levels: readers that work on plain text, getters that fetch
 * a row and pass it to a reader, and setters that normalise, write and then answer the reloaded
 * record. Because a reader accepts the absence of text as well, one function settles the default
 * for both a missing row and a bad one.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// Lists stored as compact JSON arrays, normalised on every read and write. A
// stored text that is not a valid array reads as the key's whole default.
namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

// The ten keys input rescue leaves alone until the user saves a list.
std::vector<std::string> default_input_rescue_excluded_apps_list();

// The readers of stored text (or its absence), shared with the group getter.
std::vector<std::string> read_app_key_list(std::optional<std::string_view> text,
                                           const std::vector<std::string>& fallback);
// A valid stored array replaces the built-in keys completely; they return only when the text is
// missing or can't be decoded.
std::vector<std::string> default_input_rescue_excluded_apps(std::optional<std::string_view> text);
// Has no built-in list, so missing or undecodable text means no included apps.
std::vector<std::string> normalize_screen_ocr_included_apps(std::optional<std::string_view> text);
std::vector<AppClipboardProfile> read_app_clipboard_profiles_setting(std::optional<std::string_view> text);
// Falls back to the default overrides, where the profile reader above falls back to an empty list.
std::vector<SnippetExpansionAppOverride> read_snippet_expansion_app_overrides_setting(
    std::optional<std::string_view> text);
// Shares its decoder with the confirm key reader below but not its normaliser, so the two can't
// stand in for each other.
std::vector<TextExpansionConfirmKey> read_trigger_keys_setting(std::optional<std::string_view> text);
std::vector<TextExpansionConfirmKey> read_confirm_keys_setting(std::optional<std::string_view> text);

// The getters fail only when the repository read fails; a damaged list isn't reported to the
// caller.
SettingsResult<std::vector<std::string>> load_privacy_excluded_source_apps(SettingsRepository& repository);
SettingsResult<std::vector<AppClipboardProfile>> load_app_clipboard_profiles(SettingsRepository& repository);
SettingsResult<std::vector<SnippetExpansionAppOverride>> load_snippet_expansion_app_overrides(
    SettingsRepository& repository);
SettingsResult<std::vector<TextExpansionConfirmKey>> load_snippet_expansion_trigger_keys(
    SettingsRepository& repository);
SettingsResult<std::vector<TextExpansionConfirmKey>> load_snippet_suggestion_confirm_keys(
    SettingsRepository& repository);

// An error from a setter may come from the reload after the write, so the new list can already be
// stored when the call fails.
SettingsResult<AppSettings> store_privacy_excluded_source_apps(SettingsRepository& repository,
                                                               const std::vector<std::string>& apps);
// The two input rescue lists have setters but no single getters here; load_input_rescue_settings
// reads them with the rest of their group.
SettingsResult<AppSettings> store_input_rescue_excluded_apps(SettingsRepository& repository,
                                                             const std::vector<std::string>& apps);
SettingsResult<AppSettings> store_input_rescue_screen_ocr_included_apps(SettingsRepository& repository,
                                                                        const std::vector<std::string>& apps);
SettingsResult<AppSettings> store_app_clipboard_profiles(SettingsRepository& repository,
                                                         const std::vector<AppClipboardProfile>& profiles);
SettingsResult<AppSettings> store_snippet_expansion_app_overrides(
    SettingsRepository& repository, const std::vector<SnippetExpansionAppOverride>& overrides);
SettingsResult<AppSettings> store_snippet_expansion_trigger_keys(SettingsRepository& repository,
                                                                 const std::vector<TextExpansionConfirmKey>& confirm_keys);
SettingsResult<AppSettings> store_snippet_suggestion_confirm_keys(SettingsRepository& repository,
                                                                  const std::vector<TextExpansionConfirmKey>& confirm_keys);

}  // namespace marlovent::settings
