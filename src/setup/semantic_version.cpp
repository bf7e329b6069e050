/*
 * Parses version text into numbers and pre-release identifiers and orders the results. The parser
 * cuts the text at "+" and then at "-", splits the pieces at dots and checks each one; build data
 * is checked for form and then dropped. The comparison relies on those checks, since it ranks
 * numeric identifiers without converting them.
 */
#include "setup/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace marlovent::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

std::optional<std::uint64_t> numeric(std::string_view s) {
  // "0" passes and "01" does not; an empty part fails in all_digits.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number beyond 64 bits, such as 18446744073709551616, is refused here instead of wrapping.
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    // Empty parts are kept so that callers can refuse them: "1..2" gives "1", "" and "2", and an
    // empty text gives one empty part. The parts are views into the caller's text.
    parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Without leading zeros the longer number is the larger: "9" sorts before "10" because 1 < 2,
    // where a plain text comparison would put "10" first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  // A numeric identifier sorts before one with letters or hyphens, so 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
  if (a.prerelease.empty()) return std::strong_ordering::greater;
  if (b.prerelease.empty()) return std::strong_ordering::less;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the shorter list sorts first: 1.0.0-alpha before
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Build data is cut off first because it may contain "-": in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // Only the first hyphen separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
  }
  const auto core_parts = split(text, '.');
  if (core_parts.size() != 3) return std::nullopt;
  SemanticVersion v;
  const auto major = numeric(core_parts[0]);
  const auto minor = numeric(core_parts[1]);
  const auto patch = numeric(core_parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    for (const auto part : split(pre, '.')) {
      if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
      if (all_digits(part) && !numeric(part)) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
  }
  return v;
}

}  // namespace marlovent::shell
