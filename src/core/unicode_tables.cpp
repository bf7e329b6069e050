/*
 * Answers character class questions and lower-cases text by binary search in the unicode_data
 * tables, with shortcuts for ASCII. unicode_lowercase decodes the whole text first, because the
 * form of a Greek sigma depends on the characters around it; other characters are mapped one at a
 * time by append_lowercase.
 */
#include "core/unicode_tables.h"

#include <algorithm>
#include <vector>

#include "core/utf8.h"

namespace marlovent::core {
namespace {

// Finds the last range that starts at or before cp and checks its end. The ranges must be sorted
// and must not overlap, or the one range tested may be the wrong one.
bool in_ranges(std::span<const unicode_data::CodePointRange> ranges, char32_t cp) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                      [](char32_t value, const auto& range) { return value < range.first; });
  return after != ranges.begin() && cp <= std::prev(after)->last;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// The Final_Sigma condition at `at`: a cased character before it (case-ignorable
// ones skipped) and none after it.
bool ends_word(const std::vector<char32_t>& text, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i > 0; --i) {
    const char32_t cp = text[i - 1];
    if (is_case_ignorable(cp)) continue;
    cased_before = is_cased(cp);
    break;
  }
  // A sigma with no cased character before it, such as one standing alone, takes the ordinary
  // small form.
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  return true;
}

}  // namespace

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return in_ranges(unicode_data::alphabetic_ranges(), cp);
}
bool is_number(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_ranges(unicode_data::number_ranges(), cp);
}
bool is_cased(char32_t cp) { return in_ranges(unicode_data::cased_ranges(), cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(unicode_data::case_ignorable_ranges(), cp); }

void append_lowercase(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
    return;
  }
  // One character may lower-case to several, so this table is asked before the one-to-one table.
  // Both searches need their table sorted by from.
  const auto expanded = unicode_data::lowercase_expanded_mappings();
  const auto wide = std::lower_bound(expanded.begin(), expanded.end(), cp,
                                     [](const auto& mapping, char32_t value) { return mapping.from < value; });
  if (wide != expanded.end() && wide->from == cp) {
    for (std::uint8_t i = 0; i < wide->length; ++i) core::append_utf8(out, wide->to[i]);
    return;
  }
  const auto simple = unicode_data::lowercase_mappings();
  const auto found = std::lower_bound(simple.begin(), simple.end(), cp,
                                      [](const auto& mapping, char32_t value) { return mapping.from < value; });
  // A character without a mapping is written unchanged.
  core::append_utf8(out, found != simple.end() && found->from == cp ? found->to : cp);
}

std::string unicode_lowercase(std::string_view text) {
  std::vector<char32_t> code_points;
  code_points.reserve(text.size());
  // A byte that does not decode becomes U+FFFD here, so the result is valid UTF-8 even when the
  // input is not.
  for (std::size_t pos = 0; pos < text.size();) code_points.push_back(core::next_code_point(text, pos));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    // In "ΣΑΣ" the first sigma becomes "σ" and the last "ς".
    if (code_points[i] == kCapitalSigma && ends_word(code_points, i)) {
      core::append_utf8(out, kFinalSigma);
    } else {
      append_lowercase(out, code_points[i]);
    }
  }
  return out;
}

}  // namespace marlovent::core
