#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/record_fields.h"

// The enumerated settings: one canonical word per value (its stored text and
// its JSON string) and the rules by which stored or sent text is read.
namespace marlovent::settings {

enum class AppTheme { Standard, Light, Dark, Lightweight, System };
enum class DisplayLanguage { System, Ja, En };
enum class HistoryTextSize { Small, Medium, Large, XLarge };
enum class ImagePreviewSize { Small, Medium, Large };
enum class HistoryDisplayDensity { Compact, Standard, Comfortable };
enum class ImagePreviewTriggerMode { InstantHover, DelayedHover, Click, Disabled };
enum class ImagePreviewKeyboardZoomKey { Space, Shift, Z, Disabled };
enum class OpenPositionMode { Last, Cursor, Center };
enum class PrivacySensitiveAction { Ignore, Mask, Save };
enum class ImagePreviewLargeRatio { Fifty, Seventy, Ninety };
enum class AppClipboardBehavior { Normal, Ignore, Private };
enum class TextExpansionConfirmKey { Space, Enter, Tab };
// The search mode of the history query; as the default search mode only
// smart, partial and semantic_only are kept.
enum class HistorySearchMode { Smart, Partial, Phrase, Exact, SemanticOnly };
// The kind filter of the history query.
enum class HistoryKindFilter { All, Text, Image, File };

// Words<E>: the canonical words in declaration order and the default.
template <class E>
struct Words;

#define MARLOVENT_WORDS(Type, Fallback, ...)                                  \
  template <>                                                                 \
  struct Words<Type> {                                                        \
    static constexpr auto values = std::to_array<std::pair<std::string_view, Type>>({__VA_ARGS__}); \
    static constexpr Type fallback = Type::Fallback;                          \
  }

MARLOVENT_WORDS(AppTheme, Standard, {"standard", AppTheme::Standard}, {"light", AppTheme::Light},
                {"dark", AppTheme::Dark}, {"lightweight", AppTheme::Lightweight}, {"system", AppTheme::System});
MARLOVENT_WORDS(DisplayLanguage, System, {"system", DisplayLanguage::System}, {"ja", DisplayLanguage::Ja},
                {"en", DisplayLanguage::En});
MARLOVENT_WORDS(HistoryTextSize, Medium, {"small", HistoryTextSize::Small}, {"medium", HistoryTextSize::Medium},
                {"large", HistoryTextSize::Large}, {"xlarge", HistoryTextSize::XLarge});
MARLOVENT_WORDS(ImagePreviewSize, Medium, {"small", ImagePreviewSize::Small}, {"medium", ImagePreviewSize::Medium},
                {"large", ImagePreviewSize::Large});
MARLOVENT_WORDS(HistoryDisplayDensity, Standard, {"compact", HistoryDisplayDensity::Compact},
                {"standard", HistoryDisplayDensity::Standard}, {"comfortable", HistoryDisplayDensity::Comfortable});
MARLOVENT_WORDS(ImagePreviewTriggerMode, InstantHover, {"instant_hover", ImagePreviewTriggerMode::InstantHover},
                {"delayed_hover", ImagePreviewTriggerMode::DelayedHover}, {"click", ImagePreviewTriggerMode::Click},
                {"disabled", ImagePreviewTriggerMode::Disabled});
MARLOVENT_WORDS(ImagePreviewKeyboardZoomKey, Z, {"space", ImagePreviewKeyboardZoomKey::Space},
                {"shift", ImagePreviewKeyboardZoomKey::Shift}, {"z", ImagePreviewKeyboardZoomKey::Z},
                {"disabled", ImagePreviewKeyboardZoomKey::Disabled});
MARLOVENT_WORDS(OpenPositionMode, Last, {"last", OpenPositionMode::Last}, {"cursor", OpenPositionMode::Cursor},
                {"center", OpenPositionMode::Center});
MARLOVENT_WORDS(PrivacySensitiveAction, Ignore, {"ignore", PrivacySensitiveAction::Ignore},
                {"mask", PrivacySensitiveAction::Mask}, {"save", PrivacySensitiveAction::Save});
MARLOVENT_WORDS(ImagePreviewLargeRatio, Seventy, {"50", ImagePreviewLargeRatio::Fifty},
                {"70", ImagePreviewLargeRatio::Seventy}, {"90", ImagePreviewLargeRatio::Ninety});
MARLOVENT_WORDS(AppClipboardBehavior, Normal, {"normal", AppClipboardBehavior::Normal},
                {"ignore", AppClipboardBehavior::Ignore}, {"private", AppClipboardBehavior::Private});
MARLOVENT_WORDS(TextExpansionConfirmKey, Space, {"space", TextExpansionConfirmKey::Space},
                {"enter", TextExpansionConfirmKey::Enter}, {"tab", TextExpansionConfirmKey::Tab});
MARLOVENT_WORDS(HistorySearchMode, Smart, {"smart", HistorySearchMode::Smart},
                {"partial", HistorySearchMode::Partial}, {"phrase", HistorySearchMode::Phrase},
                {"exact", HistorySearchMode::Exact}, {"semantic_only", HistorySearchMode::SemanticOnly});
MARLOVENT_WORDS(HistoryKindFilter, All, {"all", HistoryKindFilter::All}, {"text", HistoryKindFilter::Text},
                {"image", HistoryKindFilter::Image}, {"file", HistoryKindFilter::File});

#undef MARLOVENT_WORDS

// The same words as the page's types list them (found by describe lookup).
template <class E>
constexpr auto describe_words(std::string_view name) {
  return core::words_of_table(name, Words<E>::values);
}

#define MARLOVENT_DESCRIBE_WORDS(Type) \
  constexpr auto describe(const Type*) { return describe_words<Type>(#Type); }
MARLOVENT_DESCRIBE_WORDS(AppTheme)
MARLOVENT_DESCRIBE_WORDS(DisplayLanguage)
MARLOVENT_DESCRIBE_WORDS(HistoryTextSize)
MARLOVENT_DESCRIBE_WORDS(ImagePreviewSize)
MARLOVENT_DESCRIBE_WORDS(HistoryDisplayDensity)
MARLOVENT_DESCRIBE_WORDS(ImagePreviewTriggerMode)
MARLOVENT_DESCRIBE_WORDS(ImagePreviewKeyboardZoomKey)
MARLOVENT_DESCRIBE_WORDS(OpenPositionMode)
MARLOVENT_DESCRIBE_WORDS(PrivacySensitiveAction)
MARLOVENT_DESCRIBE_WORDS(ImagePreviewLargeRatio)
MARLOVENT_DESCRIBE_WORDS(AppClipboardBehavior)
MARLOVENT_DESCRIBE_WORDS(TextExpansionConfirmKey)
MARLOVENT_DESCRIBE_WORDS(HistorySearchMode)
MARLOVENT_DESCRIBE_WORDS(HistoryKindFilter)
#undef MARLOVENT_DESCRIBE_WORDS

// The canonical word of a value.
template <class E>
constexpr std::string_view word(E value) {
  for (const auto& [text, member] : Words<E>::values) {
    if (member == value) return text;
  }
  return Words<E>::values.front().first;
}

// The value whose canonical word is exactly `text` (byte for byte).
template <class E>
constexpr std::optional<E> find_word(std::string_view text) {
  for (const auto& [candidate, member] : Words<E>::values) {
    if (candidate == text) return member;
  }
  return std::nullopt;
}

// How a text is prepared before it is compared with the words.
enum class WordRule {
  Lenient,  // trimmed of Unicode white space, ASCII lower-cased
  Trimmed,  // trimmed only: letter case counts
  Exact,    // compared as it is
};

std::string prepare_word(std::string_view text, WordRule rule);

// A text matching no word gives the default.
template <class E>
E parse_word(std::string_view text, WordRule rule) {
  return find_word<E>(prepare_word(text, rule)).value_or(Words<E>::fallback);
}

AppTheme parse_app_theme(std::string_view text);
DisplayLanguage parse_display_language(std::string_view text);
HistoryTextSize parse_history_text_size(std::string_view text);
ImagePreviewSize parse_image_preview_size(std::string_view text);
HistoryDisplayDensity parse_history_display_density(std::string_view text);
ImagePreviewTriggerMode parse_image_preview_trigger_mode(std::string_view text);
ImagePreviewKeyboardZoomKey parse_image_preview_keyboard_zoom_key(std::string_view text);
AppClipboardBehavior parse_app_clipboard_behavior(std::string_view text);
// Lenient with aliases: "normal" is partial; "semantic" and "semantic-only"
// are semantic_only.
HistorySearchMode parse_semantic_search_default_mode(std::string_view text);
// What the default search mode keeps: partial and semantic_only; the other
// modes are smart.
HistorySearchMode narrow_default_search_mode(HistorySearchMode mode);

// Unlimited, or a count of items (100, 500, 1000 or 5000).
struct HistoryRetentionLimit {
  std::optional<std::uint32_t> count;  // none: unlimited

  static HistoryRetentionLimit unlimited() { return {}; }
  static HistoryRetentionLimit items(std::uint32_t n) { return {n}; }
  friend bool operator==(const HistoryRetentionLimit&, const HistoryRetentionLimit&) = default;
};

// Trimmed, case kept: "unlimited", "100", "500", "5000"; everything else,
// "1000" included, is 1000.
HistoryRetentionLimit parse_history_retention_limit(std::string_view text);
// "unlimited", "100", "500", "5000", and "1000" for any other count.
std::string write_history_retention_limit(const HistoryRetentionLimit& limit);
// The same text as a JSON string.
core::Json to_json_value(const HistoryRetentionLimit& limit);

constexpr auto describe(const HistoryRetentionLimit*) {
  return core::text_words<HistoryRetentionLimit, 5>("HistoryRetentionLimit", {"unlimited", "100", "500", "1000", "5000"});
}

// The snippet expansion prefix: the trimmed text when it is exactly one
// printable ASCII character that is no letter, digit, "/" or "\"; else ";".
std::string normalize_snippet_expansion_prefix(std::string_view text);

}  // namespace marlovent::settings
