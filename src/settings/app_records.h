#pragma once

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/json.h"
#include "core/record_fields.h"
#include "settings/value_forms.h"

// The per-application records and the two key lists: their JSON form (the
// same in stored text, command arguments and results), the rules by which
// they are read, and the normal form of every list.
namespace marlovent::settings {

inline constexpr std::size_t kAppLabelMaxChars = 60;  // APP_LABEL_MAX_CHARS
// Per-application records kept in one list: the profiles, and the
// overrides beyond the built-in ones. Further entries are dropped, as the
// key lists drop theirs beyond 20; every list read or written stays small.
inline constexpr std::size_t kAppRecordListMax = 100;

struct AppClipboardProfile {
  std::string app_key;
  std::string app_label;
  AppClipboardBehavior behavior = AppClipboardBehavior::Normal;
  bool prioritize = false;
  HistoryKindFilter default_filter = HistoryKindFilter::All;
  std::optional<std::int64_t> collection_board_id;
  friend bool operator==(const AppClipboardProfile&, const AppClipboardProfile&) = default;
};

// The one field list of each record: its JSON object, its array form (the
// same order) and the page's type.
constexpr auto describe(const AppClipboardProfile*) {
  return core::record(
      "AppClipboardProfile",
      core::field("appKey", &AppClipboardProfile::app_key),
      core::field("appLabel", &AppClipboardProfile::app_label),
      core::field("behavior", &AppClipboardProfile::behavior),
      core::field("prioritize", &AppClipboardProfile::prioritize),
      core::field("defaultFilter", &AppClipboardProfile::default_filter),
      core::field("collectionBoardId", &AppClipboardProfile::collection_board_id));
}

struct SnippetExpansionAppOverride {
  std::string app_key;
  std::string app_label;
  bool enabled = false;
  friend bool operator==(const SnippetExpansionAppOverride&, const SnippetExpansionAppOverride&) = default;
};

constexpr auto describe(const SnippetExpansionAppOverride*) {
  return core::record(
      "SnippetExpansionAppOverride",
      core::field("appKey", &SnippetExpansionAppOverride::app_key),
      core::field("appLabel", &SnippetExpansionAppOverride::app_label),
      core::field("enabled", &SnippetExpansionAppOverride::enabled));
}

core::Json to_json_value(const AppClipboardProfile& profile);
core::Json to_json_value(const SnippetExpansionAppOverride& entry);
core::Json to_json_value(TextExpansionConfirmKey key);

// One record from a decoded JSON value: an object (members in any order,
// other members ignored) or an array of all members in declaration order.
// The error says what was expected and what was found, never the value.
core::Expected<AppClipboardProfile, std::string> decode_app_clipboard_profile(const core::Json& value);
core::Expected<SnippetExpansionAppOverride, std::string> decode_snippet_expansion_app_override(const core::Json& value);
core::Expected<TextExpansionConfirmKey, std::string> decode_text_expansion_confirm_key(const core::Json& value);

// Stored text of a whole list; none when one element is invalid, a member is
// repeated, or the text is not a JSON array.
std::optional<std::vector<AppClipboardProfile>> read_app_clipboard_profiles(std::string_view text);
std::optional<std::vector<SnippetExpansionAppOverride>> read_snippet_expansion_app_overrides(std::string_view text);
std::optional<std::vector<TextExpansionConfirmKey>> read_text_expansion_confirm_keys(std::string_view text);

// The compact JSON arrays that are stored.
std::string write_app_clipboard_profiles(const std::vector<AppClipboardProfile>& profiles);
std::string write_snippet_expansion_app_overrides(const std::vector<SnippetExpansionAppOverride>& overrides);
std::string write_text_expansion_confirm_keys(const std::vector<TextExpansionConfirmKey>& keys);
// One key as its JSON string, quotes included.
std::string write_text_expansion_confirm_key(TextExpansionConfirmKey key);

// The 23 built-in overrides, a new list on every call.
std::vector<SnippetExpansionAppOverride> default_snippet_expansion_app_overrides();

// Normal forms: app keys normalised and non-empty, labels trimmed, unquoted
// and at most 60 characters (the key when empty), first entry per key wins;
// board ids above 0 only; at most kAppRecordListMax profiles. Overrides
// always begin with the built-in entries, which a given entry relabels or
// switches in place (the last one wins), and add at most kAppRecordListMax
// others.
std::vector<AppClipboardProfile> normalize_app_clipboard_profiles(const std::vector<AppClipboardProfile>& profiles);
std::vector<SnippetExpansionAppOverride> normalize_snippet_expansion_app_overrides(
    const std::vector<SnippetExpansionAppOverride>& overrides);
// Repeats dropped; empty becomes space, enter, tab.
std::vector<TextExpansionConfirmKey> normalize_trigger_keys(const std::vector<TextExpansionConfirmKey>& keys);
// Every space dropped, then repeats; empty becomes tab, enter.
std::vector<TextExpansionConfirmKey> normalize_confirm_keys(const std::vector<TextExpansionConfirmKey>& keys);

}  // namespace marlovent::settings

namespace marlovent::core {

template <>
struct JsonDecode<settings::AppClipboardProfile> {
  static std::string word() { return "AppClipboardProfile"; }
  static core::Expected<settings::AppClipboardProfile, DecodeError> decode(const core::Json& value);
};

template <>
struct JsonDecode<settings::SnippetExpansionAppOverride> {
  static std::string word() { return "SnippetExpansionAppOverride"; }
  static core::Expected<settings::SnippetExpansionAppOverride, DecodeError> decode(const core::Json& value);
};

template <>
struct JsonDecode<settings::TextExpansionConfirmKey> {
  static std::string word() { return "TextExpansionConfirmKey"; }
  static core::Expected<settings::TextExpansionConfirmKey, DecodeError> decode(const core::Json& value);
};

}  // namespace marlovent::core
