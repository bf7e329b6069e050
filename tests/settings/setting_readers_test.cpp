// Every lenient reader of stored text, one table per reader: what the store
// holds (or its absence) and what it reads as.
#include <gtest/gtest.h>

#include "settings/setting_readers.h"
#include "settings/value_forms.h"

namespace marlovent::settings {
namespace {

// Used around words and numbers to show that trimming takes off this space as well as the ASCII
// ones.
const std::string kIdeographicSpace = "\u3000";

// Accepted words are true, false, 1 and 0, trimmed and with ASCII case folded. Other text gives
// the caller's fallback, as does a missing or blank one.
TEST(SettingReaders, ParseBoolSetting) {
  struct Case {
    std::optional<std::string> text;
    // Rows with an accepted word set this to the opposite of the expected value, so the result
    // cannot have come from the fallback.
    bool fallback;
    bool expected;
  } cases[] = {
      {std::nullopt, true, true},  {std::nullopt, false, false},
      {"", true, true},            {"  \t", false, false},
      {"true", false, true},       {"TRUE", false, true},
      {" True ", false, true},     {kIdeographicSpace + "1" + kIdeographicSpace, false, true},
      {"1", false, true},          {"false", true, false},
      {"FALSE", true, false},      {"0", true, false},
      {"yes", false, false},       {"no", true, true},
      {"on", false, false},        {"off", true, true},
      {"2", true, true},           {"t", false, false},
      {"tru e", true, true},       {"\xEF\xBC\xB4RUE", false, false},  // full-width T is not folded
  };
  for (const auto& c : cases) {
    // Keeps a missing row (nullopt) apart from an empty text. The view points into the table's own
    // string, which outlives the call.
    const std::optional<std::string_view> text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(parse_bool_setting(text, c.fallback), c.expected) << (c.text ? *c.text : "<none>");
  }
}

TEST(SettingReaders, ParseU32InRangeGivesTheDefaultNotTheNearerBound) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t expected;
  } cases[] = {
      {std::nullopt, 5}, {"", 5},       {"   ", 5},   {"+", 5},     {"-", 5},
      {"-3", 5},         {"1.5", 5},    {"5 a", 5},   {"4294967296", 5}, {"61", 5},
      {"1", 5},          {"+7", 7},     {" 7 ", 7},   {"007", 7},   {kIdeographicSpace + "7" + kIdeographicSpace, 7},
      {"2", 2},          {"60", 60},    {"++7", 5},   {"7+", 5},    {"0x10", 5},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    // The default is 5 and the range runs from 2 to 60, both ends included. So 61 gives 5 and not
    // 60, and 4294967296, one more than 32 bits hold, gives 5 as well.
    EXPECT_EQ(parse_u32_in_range(text, 5, 2, 60), c.expected) << (c.text ? *c.text : "<none>");
  }
}

// The strict forms return nullopt instead of a default, so a caller can tell refused text from a
// number. One leading sign is allowed, though a minus is refused for the unsigned form.
TEST(SettingReaders, StrictNumbersTakeNoWhiteSpace) {
  EXPECT_EQ(parse_strict_u32("+7"), 7u);
  EXPECT_EQ(parse_strict_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_strict_u32("4294967296"), std::nullopt);
  // Too large for 64 bits as well, so reading into a wider integer and checking the range
  // afterwards would not be enough.
  EXPECT_EQ(parse_strict_u32("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_strict_u32(" 7"), std::nullopt);
  EXPECT_EQ(parse_strict_u32("-1"), std::nullopt);
  EXPECT_EQ(parse_strict_u32(""), std::nullopt);
  // The magnitude 2147483648 does not fit a positive 32-bit integer, so the digits cannot be read
  // as one and then negated.
  EXPECT_EQ(parse_strict_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parse_strict_i32("+2147483647"), 2147483647);
  EXPECT_EQ(parse_strict_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_strict_i32("-2147483649"), std::nullopt);
  // Trailing text refuses the whole string; the leading 800 is not used.
  EXPECT_EQ(parse_strict_i32("800px"), std::nullopt);
  EXPECT_EQ(parse_strict_i32("-"), std::nullopt);
  EXPECT_EQ(parse_strict_i32("--1"), std::nullopt);
}

// Each lenient parser: the text, and the canonical word it reads as.
TEST(SettingReaders, WordParsers) {
  // One table serves nine parsers. The parser member selects the function in the loop, and
  // expected is the canonical word, which may differ from the text.
  struct Case {
    std::string_view parser;
    std::string text;
    std::string_view expected;
  } cases[] = {
      {"theme", " dark ", "dark"},
      {"theme", "DARK", "dark"},
      {"theme", "\xEF\xBD\x84\xEF\xBD\x81\xEF\xBD\x92\xEF\xBD\x8B", "standard"},  // full-width "dark"
      {"theme", "", "standard"},
      {"theme", kIdeographicSpace, "standard"},
      {"theme", "lightweight", "lightweight"},
      {"theme", "light weight", "standard"},
      {"language", "JA", "ja"},
      {"language", "jp", "system"},
      {"language", "en", "en"},
      {"text_size", "XLarge", "xlarge"},
      {"text_size", "huge", "medium"},
      {"text_size", "small", "small"},
      {"preview_size", "LARGE", "large"},
      {"preview_size", "xlarge", "medium"},
      {"density", " Compact", "compact"},
      {"density", "dense", "standard"},
      {"trigger", "Delayed_Hover", "delayed_hover"},
      {"trigger", "delayed-hover", "instant_hover"},
      {"trigger", "disabled", "disabled"},
      {"zoom_key", "Z", "z"},
      {"zoom_key", "x", "z"},
      {"zoom_key", "", "z"},
      {"zoom_key", "SHIFT", "shift"},
      {"behavior", " PRIVATE ", "private"},
      {"behavior", "block", "normal"},
      {"behavior", "ignore", "ignore"},
      {"search_mode", "Normal", "partial"},
      {"search_mode", "SEMANTIC-ONLY", "semantic_only"},
      {"search_mode", "semantic", "semantic_only"},
      {"search_mode", "SMART", "smart"},
      {"search_mode", "hybrid", "smart"},
      {"search_mode", "phrase", "phrase"},
      {"search_mode", "Exact", "exact"},
      {"search_mode", "semantic only", "smart"},
  };
  for (const auto& c : cases) {
    // Starts empty, and no row expects an empty word, so a parser name that matches none of the
    // branches fails the comparison.
    std::string_view got;
    if (c.parser == "theme") got = word(parse_app_theme(c.text));
    // Unknown text gives each setting its own fallback: "jp" reads as system here, while "huge"
    // reads as medium for the text size.
    if (c.parser == "language") got = word(parse_display_language(c.text));
    if (c.parser == "text_size") got = word(parse_history_text_size(c.text));
    if (c.parser == "preview_size") got = word(parse_image_preview_size(c.text));
    if (c.parser == "density") got = word(parse_history_display_density(c.text));
    if (c.parser == "trigger") got = word(parse_image_preview_trigger_mode(c.text));
    if (c.parser == "zoom_key") got = word(parse_image_preview_keyboard_zoom_key(c.text));
    if (c.parser == "behavior") got = word(parse_app_clipboard_behavior(c.text));
    // Older or alternative words are folded into the canonical ones: "normal" into partial,
    // "semantic" into semantic_only, "hybrid" into smart. Phrase and exact survive this step;
    // narrowing them is left to narrow_default_search_mode.
    if (c.parser == "search_mode") got = word(parse_semantic_search_default_mode(c.text));
    EXPECT_EQ(got, c.expected) << c.parser << " '" << c.text << "'";
  }
}

// A separate step after parsing. Phrase and Exact are valid search modes but not valid defaults,
// so they become Smart here.
TEST(SettingReaders, TheDefaultSearchModeKeepsOnlyPartialAndSemanticOnly) {
  EXPECT_EQ(narrow_default_search_mode(HistorySearchMode::Phrase), HistorySearchMode::Smart);
  EXPECT_EQ(narrow_default_search_mode(HistorySearchMode::Exact), HistorySearchMode::Smart);
  EXPECT_EQ(narrow_default_search_mode(HistorySearchMode::Partial), HistorySearchMode::Partial);
  EXPECT_EQ(narrow_default_search_mode(HistorySearchMode::SemanticOnly), HistorySearchMode::SemanticOnly);
}

// Matches the text and not the number: "0500" and "+100" equal allowed limits in value, yet read
// as the default of 1000.
TEST(SettingReaders, RetentionLimitIsTrimmedButCaseAndFormCount) {
  struct Case {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {" 500 ", "500"},  {"unlimited", "unlimited"}, {"Unlimited", "1000"}, {"0500", "1000"},
      {"+100", "1000"},  {"2000", "1000"},            {"250", "1000"},       {"", "1000"},
      {"5000", "5000"},  {"100", "100"},              {"1000", "1000"},
  };
  for (const auto& c : cases) {
    // Goes through parse and write together, so the table compares stored words and needs no
    // access to the limit's inner form.
    EXPECT_EQ(write_history_retention_limit(parse_history_retention_limit(c.text)), c.expected) << c.text;
  }
  // The writer guards too: a limit of 42 built in code is not among the accepted ones and is
  // written as the default.
  EXPECT_EQ(write_history_retention_limit(HistoryRetentionLimit::items(42)), "1000");
}

// Exact compares the text as it stands, and Trimmed removes outer white space first. Neither folds
// case, so "Cursor" and "Mask" fall back to Last and Ignore.
TEST(SettingReaders, ExactAndTrimmedWordRules) {
  EXPECT_EQ(parse_word<OpenPositionMode>(" cursor", WordRule::Exact), OpenPositionMode::Last);
  EXPECT_EQ(parse_word<OpenPositionMode>("Cursor", WordRule::Exact), OpenPositionMode::Last);
  EXPECT_EQ(parse_word<OpenPositionMode>(" cursor ", WordRule::Trimmed), OpenPositionMode::Cursor);
  EXPECT_EQ(parse_word<PrivacySensitiveAction>("Mask", WordRule::Trimmed), PrivacySensitiveAction::Ignore);
  EXPECT_EQ(parse_word<PrivacySensitiveAction>(" mask ", WordRule::Trimmed), PrivacySensitiveAction::Mask);
  // 60 is no accepted ratio, so the type's default of Seventy is used.
  EXPECT_EQ(parse_word<ImagePreviewLargeRatio>("60", WordRule::Trimmed), ImagePreviewLargeRatio::Seventy);
  EXPECT_EQ(parse_word<ImagePreviewLargeRatio>(" 90", WordRule::Trimmed), ImagePreviewLargeRatio::Ninety);
}

// A prefix is a single ASCII symbol once the text is trimmed. Letters, digits, both slashes,
// control characters and longer text give ";" instead.
TEST(SettingReaders, SnippetExpansionPrefix) {
  struct Case {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {" # ", "#"}, {"!", "!"}, {"~", "~"}, {"ab", ";"},  {"a", ";"},  {"Z", ";"},     {"7", ";"},
      {"/", ";"},   {"\\", ";"}, {"é", ";"}, {"", ";"},   {" ", ";"},  {"\x7f", ";"}, {"\x01", ";"},
      {kIdeographicSpace + "@" + kIdeographicSpace, "@"},
  };
  // "ab" is not shortened to its first character, and "é" is refused although it is one character,
  // since it lies outside ASCII.
  for (const auto& c : cases) EXPECT_EQ(normalize_snippet_expansion_prefix(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace marlovent::settings
