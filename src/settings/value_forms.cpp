/*
 * Turns stored or sent text into the typed settings values and writes the retention limit back as
 * text. The parsers for enumerated settings prepare the text first and then look it up in the
 * Words table of their type. No parser here reports an error: text that is not recognised becomes
 * a default, so a damaged or outdated value still gives a usable setting.
 */
#include "settings/value_forms.h"

#include "core/utf8.h"

namespace marlovent::settings {

std::string prepare_word(std::string_view text, WordRule rule) {
  switch (rule) {
    // Lowering the case works because the canonical words are lower-case themselves; a table word
    // with a capital could not be matched under this rule. " Dark " becomes "dark" and gives
    // AppTheme::Dark.
    case WordRule::Lenient: return core::ascii_lower(core::trim_unicode_whitespace(text));
    case WordRule::Trimmed: return std::string(core::trim_unicode_whitespace(text));
    case WordRule::Exact: break;
  }
  return std::string(text);
}

AppTheme parse_app_theme(std::string_view text) { return parse_word<AppTheme>(text, WordRule::Lenient); }
DisplayLanguage parse_display_language(std::string_view text) {
  return parse_word<DisplayLanguage>(text, WordRule::Lenient);
}
HistoryTextSize parse_history_text_size(std::string_view text) {
  return parse_word<HistoryTextSize>(text, WordRule::Lenient);
}
ImagePreviewSize parse_image_preview_size(std::string_view text) {
  return parse_word<ImagePreviewSize>(text, WordRule::Lenient);
}
HistoryDisplayDensity parse_history_display_density(std::string_view text) {
  return parse_word<HistoryDisplayDensity>(text, WordRule::Lenient);
}
ImagePreviewTriggerMode parse_image_preview_trigger_mode(std::string_view text) {
  return parse_word<ImagePreviewTriggerMode>(text, WordRule::Lenient);
}
ImagePreviewKeyboardZoomKey parse_image_preview_keyboard_zoom_key(std::string_view text) {
  return parse_word<ImagePreviewKeyboardZoomKey>(text, WordRule::Lenient);
}
AppClipboardBehavior parse_app_clipboard_behavior(std::string_view text) {
  return parse_word<AppClipboardBehavior>(text, WordRule::Lenient);
}

HistorySearchMode parse_semantic_search_default_mode(std::string_view text) {
  const std::string prepared = prepare_word(text, WordRule::Lenient);
  // The aliases come first because the table lacks them: without this line "normal" would end up
  // as Smart.
  if (prepared == "normal") return HistorySearchMode::Partial;
  if (prepared == "semantic" || prepared == "semantic-only") return HistorySearchMode::SemanticOnly;
  // Can still answer Phrase or Exact, as both are words of the table. narrow_default_search_mode
  // is the step that turns those into Smart.
  return find_word<HistorySearchMode>(prepared).value_or(HistorySearchMode::Smart);
}

HistorySearchMode narrow_default_search_mode(HistorySearchMode mode) {
  if (mode == HistorySearchMode::Partial || mode == HistorySearchMode::SemanticOnly) return mode;
  return HistorySearchMode::Smart;
}

HistoryRetentionLimit parse_history_retention_limit(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  // Case counts here, unlike in the lenient parsers: "Unlimited" matches nothing and becomes 1000
  // items.
  if (trimmed == "unlimited") return HistoryRetentionLimit::unlimited();
  if (trimmed == "100") return HistoryRetentionLimit::items(100);
  if (trimmed == "500") return HistoryRetentionLimit::items(500);
  if (trimmed == "5000") return HistoryRetentionLimit::items(5000);
  return HistoryRetentionLimit::items(1000);
}

std::string write_history_retention_limit(const HistoryRetentionLimit& limit) {
  if (!limit.count) return "unlimited";
  switch (*limit.count) {
    case 100: return "100";
    case 500: return "500";
    case 5000: return "5000";
    // Takes 1000 itself and counts that are not offered. A limit of 250 is written as "1000" and
    // so reads back as 1000; a count of 0 goes the same way and does not mean unlimited.
    default: return "1000";
  }
}

core::Json to_json_value(const HistoryRetentionLimit& limit) { return write_history_retention_limit(limit); }

std::string normalize_snippet_expansion_prefix(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  // The size is in bytes, so a single non-ASCII character, two or more bytes in UTF-8, already
  // falls back to ";".
  if (trimmed.size() == 1) {
    const char c = trimmed.front();
    // The range starts after the space and ends before DEL. " : " is trimmed to ":" and kept,
    // while "a", "7" and "::" all give ";".
    const bool printable = c >= 0x21 && c <= 0x7E;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (printable && !letter && !digit && c != '/' && c != '\\') return std::string(1, c);
  }
  return ";";
}

}  // namespace marlovent::settings
