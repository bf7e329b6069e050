/*
 * Turns the per-application records and confirm keys into JSON and back, and brings lists of them
 * into normal form. Reading goes from stored text through a strict decoder per element, and one
 * bad element rejects the whole list. Normalising is a separate step that the readers and writers
 * here do not call, so a decoded list may still hold repeated keys, blank labels or board ids
 * below 1. The normalisers never fail: they drop, shorten or replace what does not fit. Nothing
 * here keeps state between calls.
 */
#include "settings/app_records.h"

#include <array>

#include <fmt/format.h>

#include "core/utf8.h"
#include "privacy/app_keys.h"
#include "settings/stored_json.h"

namespace marlovent::settings {
namespace {

// These two names only appear in error messages, as the record that was expected or the one whose
// member was wrong.
constexpr std::string_view kProfileRecord = "struct AppClipboardProfile";
constexpr std::string_view kOverrideRecord = "struct SnippetExpansionAppOverride";
// The records' field lists drive their decoding and their array form too.
constexpr auto kProfileFields = core::keys_of<AppClipboardProfile>();
// Both field arrays follow the order in describe(), and the decoders below index them by fixed
// position. Reordering or inserting a field there means changing the indexes here as well.
constexpr auto kOverrideFields = core::keys_of<SnippetExpansionAppOverride>();

// Holds the decoded value or a finished message; the JsonDecode specialisations at the end wrap
// that message in a DecodeError.
template <class T>
using Decoded = core::Expected<T, std::string>;

// The members of a record by field, from its object form (absent members are
// null pointers) or its array form (exactly one element per field).
template <std::size_t N>
Decoded<std::array<const core::Json*, N>> members_of(const core::Json& value,
                                                     const std::array<std::string_view, N>& fields,
                                                     std::string_view record) {
  // The pointers refer into `value` and own nothing, so they are valid only while the caller's
  // JSON value lives unchanged.
  std::array<const core::Json*, N> members{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      // A missing member is no error at this point. The typed readers decide, since a string, bool
      // or word must be present while the board id may be left out.
      const auto found = value.find(fields[i]);
      members[i] = found != value.end() ? &*found : nullptr;
    }
    return members;
  }
  if (value.is_array()) {
    // The length must match exactly, as position is all that tells the fields apart. A profile
    // array with five elements fails with "expected struct AppClipboardProfile with 6 elements,
    // found 5 elements".
    if (value.size() != N) {
      return std::unexpected(
          fmt::format("expected {} with {} elements, found {} elements", record, N, value.size()));
    }
    for (std::size_t i = 0; i < N; ++i) members[i] = &value[i];
    return members;
  }
  return std::unexpected(fmt::format("expected {}, found {}", record, core::json_type_word(value)));
}

// Reports the JSON type of what was found and not its content, so stored labels and keys do not
// end up in messages.
std::string member_error(std::string_view record, std::string_view field, std::string_view expected,
                         const core::Json& found) {
  return fmt::format("{}: member `{}` expected {}, found {}", record, field, expected, core::json_type_word(found));
}

std::string missing_member(std::string_view record, std::string_view field) {
  return fmt::format("{}: missing member `{}`", record, field);
}

// Null pointer means the member was absent; a JSON null is present and fails the type test
// instead, so the two cases give different messages. An empty string is accepted here, and blank
// keys are dealt with by the normalisers.
Decoded<std::string> string_member(const core::Json* member, std::string_view record, std::string_view field) {
  if (member == nullptr) return std::unexpected(missing_member(record, field));
  if (!member->is_string()) return std::unexpected(member_error(record, field, "a string", *member));
  return member->get<std::string>();
}

// Only true and false pass. Numbers such as 0 or 1 and strings are refused, with no conversion.
Decoded<bool> bool_member(const core::Json* member, std::string_view record, std::string_view field) {
  if (member == nullptr) return std::unexpected(missing_member(record, field));
  if (!member->is_boolean()) return std::unexpected(member_error(record, field, "a boolean", *member));
  return member->get<bool>();
}

// Lists the accepted words for an error message, quoted and in table order: for a table of a and b
// the result is: one of "a", "b".
template <class E>
std::string word_list() {
  std::string out;
  for (const auto& [text, value] : Words<E>::values) {
    if (!out.empty()) out += ", ";
    out += fmt::format("\"{}\"", text);
  }
  return "one of " + out;
}

// Inside JSON a word must be exactly one of the canonical words.
template <class E>
Decoded<E> word_member(const core::Json* member, std::string_view record, std::string_view field) {
  if (member == nullptr) return std::unexpected(missing_member(record, field));
  if (member->is_string()) {
    if (const auto found = find_word<E>(member->get_ref<const std::string&>())) return *found;
    // An unknown word is reported as "another string", because the type name alone would read as
    // expecting a string and finding one.
    return std::unexpected(fmt::format("{}: member `{}` expected {}, found another string", record, field,
                                       word_list<E>()));
  }
  return std::unexpected(member_error(record, field, word_list<E>(), *member));
}

// Absent and null both mean no board. The sign is not checked here: 0 and negative ids decode, and
// normalize_app_clipboard_profiles clears them later.
Decoded<std::optional<std::int64_t>> board_member(const core::Json* member, std::string_view record,
                                                  std::string_view field) {
  if (member == nullptr || member->is_null()) return std::optional<std::int64_t>{};
  // Unsigned numbers are tested before plain integers so that a value too large for int64 is
  // refused and not wrapped to a negative id: 9223372036854775807 passes, 9223372036854775808 does
  // not. Fractions match neither test and end in the last error.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return std::optional<std::int64_t>(value);
    return std::unexpected(fmt::format("{}: member `{}` is out of the 64-bit range", record, field));
  }
  if (member->is_number_integer()) return std::optional<std::int64_t>(member->get<std::int64_t>());
  return std::unexpected(member_error(record, field, "a 64-bit integer or null", *member));
}

// The key source is the key, or the label when the key is blank.
std::string app_key_of(const std::string& app_key, const std::string& app_label) {
  // Blank means nothing left after trimming, so a key of two spaces also gives way to the label.
  const bool blank = core::trim_unicode_whitespace(app_key).empty();
  return privacy::normalize_app_key(blank ? app_label : app_key);
}

// Makes a label fit to show: outer whitespace goes first, then the double quotes at both ends,
// however many there are. Quotes inside the text stay. The key passed in should already be
// normalised, since it becomes the label when nothing is left.
std::string label_of(const std::string& app_label, const std::string& app_key) {
  std::string_view label = core::trim_unicode_whitespace(app_label);
  while (!label.empty() && label.front() == '"') label.remove_prefix(1);
  while (!label.empty() && label.back() == '"') label.remove_suffix(1);
  // The view now points into app_key instead of app_label; both outlive it, because the return
  // statement copies the text.
  if (label.empty()) label = app_key;
  // The limit counts characters, not bytes, and is turned into a byte offset so that the cut does
  // not split a UTF-8 sequence. It applies to a key used as label too.
  return std::string(label.substr(0, core::byte_offset_of_char(label, kAppLabelMaxChars)));
}

// Decodes a stored list all or nothing. An empty JSON array gives an empty vector, which callers
// can tell apart from nullopt, the answer for text that could not be read.
template <class T, class Decode>
std::optional<std::vector<T>> read_list(std::string_view text, Decode decode) {
  const auto value = parse_stored_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    auto decoded = decode(element);
    // The element's error message is dropped here; callers learn only that the list is unreadable.
    if (!decoded) return std::nullopt;
    out.push_back(std::move(*decoded));
  }
  return out;
}

// Picks the to_json_value overload by element type and keeps the order of the list. Values are
// written as given, so normalise first if the stored text must be in normal form.
template <class T>
std::string write_list(const std::vector<T>& values) {
  core::Json array = core::Json::array();
  for (const auto& value : values) array.push_back(to_json_value(value));
  return core::dump_json(array);
}

// Appends the key unless it is already there, which keeps the order of first appearance. The
// linear scan is enough because the output holds each enum value at most once.
template <class E>
void keep_first(std::vector<E>& out, E key) {
  for (const E kept : out) {
    if (kept == key) return;
  }
  out.push_back(key);
}

}  // namespace

core::Json to_json_value(const AppClipboardProfile& profile) { return core::encode_record(profile); }

core::Json to_json_value(const SnippetExpansionAppOverride& entry) { return core::encode_record(entry); }

core::Json to_json_value(TextExpansionConfirmKey key) { return std::string(word(key)); }

// Fields are checked in declaration order and the first failure is returned, so a record with
// several faults reports only the earliest. In the object form every member but the board id is
// required.
Decoded<AppClipboardProfile> decode_app_clipboard_profile(const core::Json& value) {
  auto members = members_of(value, kProfileFields, kProfileRecord);
  if (!members) return std::unexpected(std::move(members.error()));
  const auto& m = *members;
  auto app_key = string_member(m[0], kProfileRecord, kProfileFields[0]);
  if (!app_key) return std::unexpected(std::move(app_key.error()));
  auto app_label = string_member(m[1], kProfileRecord, kProfileFields[1]);
  if (!app_label) return std::unexpected(std::move(app_label.error()));
  auto behavior = word_member<AppClipboardBehavior>(m[2], kProfileRecord, kProfileFields[2]);
  if (!behavior) return std::unexpected(std::move(behavior.error()));
  auto prioritize = bool_member(m[3], kProfileRecord, kProfileFields[3]);
  if (!prioritize) return std::unexpected(std::move(prioritize.error()));
  auto filter = word_member<HistoryKindFilter>(m[4], kProfileRecord, kProfileFields[4]);
  if (!filter) return std::unexpected(std::move(filter.error()));
  // In the array form the board id must be there, null or not.
  if (value.is_array() && m[5] == nullptr) return std::unexpected(missing_member(kProfileRecord, kProfileFields[5]));
  auto board = board_member(m[5], kProfileRecord, kProfileFields[5]);
  if (!board) return std::unexpected(std::move(board.error()));
  return AppClipboardProfile{std::move(*app_key), std::move(*app_label), *behavior, *prioritize, *filter, *board};
}

// All three members are required in both forms, and a missing `enabled` is an error rather than
// the struct's default of false.
Decoded<SnippetExpansionAppOverride> decode_snippet_expansion_app_override(const core::Json& value) {
  auto members = members_of(value, kOverrideFields, kOverrideRecord);
  if (!members) return std::unexpected(std::move(members.error()));
  const auto& m = *members;
  auto app_key = string_member(m[0], kOverrideRecord, kOverrideFields[0]);
  if (!app_key) return std::unexpected(std::move(app_key.error()));
  auto app_label = string_member(m[1], kOverrideRecord, kOverrideFields[1]);
  if (!app_label) return std::unexpected(std::move(app_label.error()));
  auto enabled = bool_member(m[2], kOverrideRecord, kOverrideFields[2]);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  return SnippetExpansionAppOverride{std::move(*app_key), std::move(*app_label), *enabled};
}

// A key is a bare JSON string with no record around it, so its messages carry the type name in
// place of a member name.
Decoded<TextExpansionConfirmKey> decode_text_expansion_confirm_key(const core::Json& value) {
  if (value.is_string()) {
    if (const auto key = find_word<TextExpansionConfirmKey>(value.get_ref<const std::string&>())) return *key;
    return std::unexpected(
        fmt::format("expected {} (TextExpansionConfirmKey), found another string", word_list<TextExpansionConfirmKey>()));
  }
  return std::unexpected(fmt::format("expected {} (TextExpansionConfirmKey), found {}",
                                     word_list<TextExpansionConfirmKey>(), core::json_type_word(value)));
}

std::optional<std::vector<AppClipboardProfile>> read_app_clipboard_profiles(std::string_view text) {
  return read_list<AppClipboardProfile>(text, decode_app_clipboard_profile);
}

std::optional<std::vector<SnippetExpansionAppOverride>> read_snippet_expansion_app_overrides(std::string_view text) {
  return read_list<SnippetExpansionAppOverride>(text, decode_snippet_expansion_app_override);
}

std::optional<std::vector<TextExpansionConfirmKey>> read_text_expansion_confirm_keys(std::string_view text) {
  return read_list<TextExpansionConfirmKey>(text, decode_text_expansion_confirm_key);
}

std::string write_app_clipboard_profiles(const std::vector<AppClipboardProfile>& profiles) {
  return write_list(profiles);
}

std::string write_snippet_expansion_app_overrides(const std::vector<SnippetExpansionAppOverride>& overrides) {
  return write_list(overrides);
}

std::string write_text_expansion_confirm_keys(const std::vector<TextExpansionConfirmKey>& keys) {
  return write_list(keys);
}

std::string write_text_expansion_confirm_key(TextExpansionConfirmKey key) { return core::dump_json(to_json_value(key)); }

// normalize_snippet_expansion_app_overrides starts from this list and compares keys exactly. A new
// entry must therefore spell its key as privacy::normalize_app_key would return it, or a user's
// override would be added beside it instead of replacing it. The order here is also the order at
// the head of the normalised list.
std::vector<SnippetExpansionAppOverride> default_snippet_expansion_app_overrides() {
  return {
      {"chrome", "Google Chrome", true},
      {"msedge", "Microsoft Edge", true},
      {"firefox", "Firefox", true},
      {"brave", "Brave", true},
      {"outlook", "Outlook", true},
      {"thunderbird", "Thunderbird", true},
      {"notepad", "Notepad", true},
      {"winword", "Microsoft Word", true},
      {"excel", "Microsoft Excel", true},
      {"codex", "Codex", false},
      {"windowsterminal", "Windows Terminal", false},
      {"powershell", "PowerShell", false},
      {"cmd", "Command Prompt", false},
      {"code", "Visual Studio Code", false},
      {"cursor", "Cursor", false},
      {"chatgpt", "ChatGPT", false},
      {"slack", "Slack", false},
      {"teams", "Microsoft Teams", false},
      {"discord", "Discord", false},
      {"claude", "Claude", false},
      {"1password", "1Password", false},
      {"bitwarden", "Bitwarden", false},
      {"keepass", "KeePass", false},
      // The same kinds of application as the desktop names them on Linux,
      // each switched on or off as its counterpart above.
      {"chromium", "Chromium", true},
      {"firefox-esr", "Firefox ESR", true},
      {"mousepad", "Mousepad", true},
      {"gedit", "gedit", true},
      {"gnome-text-editor", "GNOME Text Editor", true},
      {"kate", "Kate", true},
      {"kwrite", "KWrite", true},
      {"soffice.bin", "LibreOffice", true},
      {"xterm", "XTerm", false},
      {"gnome-terminal-server", "GNOME Terminal", false},
      {"konsole", "Konsole", false},
      {"xfce4-terminal", "Xfce Terminal", false},
      {"keepassxc", "KeePassXC", false},
  };
}

std::vector<AppClipboardProfile> normalize_app_clipboard_profiles(const std::vector<AppClipboardProfile>& profiles) {
  std::vector<AppClipboardProfile> out;
  for (const auto& given : profiles) {
    std::string key = app_key_of(given.app_key, given.app_label);
    if (key.empty()) continue;
    // Keys are compared after normalising, so two entries spelled differently can still be the
    // same application; the later one is dropped whole, with none of its settings merged in.
    bool taken = false;
    for (const auto& kept : out) taken = taken || kept.app_key == key;
    if (taken) continue;
    AppClipboardProfile profile = given;
    // The label is built before the key is moved into the profile, since label_of may need the key
    // as its fallback.
    profile.app_label = label_of(given.app_label, key);
    profile.app_key = std::move(key);
    if (profile.collection_board_id && *profile.collection_board_id <= 0) profile.collection_board_id.reset();
    out.push_back(std::move(profile));
    // Checked after each append, so the list stops at exactly 100. Skipped entries, whether
    // without a key or repeated, do not use up places.
    if (out.size() == kAppRecordListMax) break;
  }
  return out;
}

std::vector<SnippetExpansionAppOverride> normalize_snippet_expansion_app_overrides(
    const std::vector<SnippetExpansionAppOverride>& overrides) {
  std::vector<SnippetExpansionAppOverride> out = default_snippet_expansion_app_overrides();
  // Taken before anything is appended: indexes below it are built-in entries, and those from it on
  // are additions. The loop below relies on this boundary to choose which rule applies.
  const std::size_t built_in = out.size();
  for (const auto& given : overrides) {
    std::string key = app_key_of(given.app_key, given.app_label);
    if (key.empty()) continue;
    // The given entry replaces label and switch together. With key "chrome" and a blank label, the
    // label becomes "chrome", not the built-in "Google Chrome".
    SnippetExpansionAppOverride entry{key, label_of(given.app_label, key), given.enabled};
    std::size_t index = 0;
    while (index < out.size() && out[index].app_key != key) ++index;
    // An index equal to out.size() means the key is new. A key already among the additions matches
    // neither branch and is ignored, as is a new one once 100 have been added. The loop has no
    // early exit at that limit, because a later entry may still change a built-in application.
    if (index < built_in) {
      out[index] = std::move(entry);  // a built-in application: the last given entry wins
    } else if (index == out.size() && out.size() < built_in + kAppRecordListMax) {
      out.push_back(std::move(entry));  // any other application: the first given entry wins
    }
  }
  return out;
}

// Order of first appearance is kept: Tab, Space, Tab becomes Tab, Space. The result is never
// empty, so callers always get at least one key.
std::vector<TextExpansionConfirmKey> normalize_trigger_keys(const std::vector<TextExpansionConfirmKey>& keys) {
  std::vector<TextExpansionConfirmKey> out;
  for (const auto key : keys) keep_first(out, key);
  if (out.empty()) {
    out = {TextExpansionConfirmKey::Space, TextExpansionConfirmKey::Enter, TextExpansionConfirmKey::Tab};
  }
  return out;
}

// Space is filtered out before the emptiness test, so a list of only Space falls back to Tab,
// Enter, while Enter, Space, Enter becomes just Enter. This default puts Tab first, unlike the one
// for trigger keys.
std::vector<TextExpansionConfirmKey> normalize_confirm_keys(const std::vector<TextExpansionConfirmKey>& keys) {
  std::vector<TextExpansionConfirmKey> out;
  for (const auto key : keys) {
    if (key != TextExpansionConfirmKey::Space) keep_first(out, key);
  }
  if (out.empty()) out = {TextExpansionConfirmKey::Tab, TextExpansionConfirmKey::Enter};
  return out;
}

}  // namespace marlovent::settings

namespace marlovent::core {

// Lets the generic JSON decoding use the same strict rules as stored text. Neither path
// normalises, so values arriving this way still need the normalisers above.
core::Expected<settings::AppClipboardProfile, DecodeError> JsonDecode<settings::AppClipboardProfile>::decode(
    const core::Json& value) {
  auto decoded = settings::decode_app_clipboard_profile(value);
  if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
  return std::move(*decoded);
}

core::Expected<settings::SnippetExpansionAppOverride, DecodeError> JsonDecode<settings::SnippetExpansionAppOverride>::decode(
    const core::Json& value) {
  auto decoded = settings::decode_snippet_expansion_app_override(value);
  if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
  return std::move(*decoded);
}

core::Expected<settings::TextExpansionConfirmKey, DecodeError> JsonDecode<settings::TextExpansionConfirmKey>::decode(
    const core::Json& value) {
  auto decoded = settings::decode_text_expansion_confirm_key(value);
  if (!decoded) return std::unexpected(DecodeError{std::move(decoded.error())});
  return *decoded;
}

}  // namespace marlovent::core
