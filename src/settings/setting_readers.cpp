/*
 * Turns stored setting text into booleans and 32-bit integers. The strict parsers strip at most
 * one sign and share a digit reader that works in 64 bits, then narrow the result to their own
 * range. The lenient readers trim first and answer with the caller's default when the text is
 * absent or unusable, so a bad row does not surface as an error.
 */
#include "settings/setting_readers.h"

#include <charconv>
#include <string>

#include "core/utf8.h"

namespace marlovent::settings {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits only (leading zeros allowed); none when the value exceeds 64 bits.
std::optional<std::uint64_t> read_digits(std::string_view digits) {
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All digits is not enough: "18446744073709551616" passes the check above but is one past 64
  // bits, and from_chars reports it here.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

bool parse_bool_setting(std::optional<std::string_view> text, bool fallback) {
  if (!text) return fallback;
  const std::string word = core::ascii_lower(core::trim_unicode_whitespace(*text));
  if (word == "1" || word == "true") return true;
  if (word == "0" || word == "false") return false;
  return fallback;
}

std::uint32_t parse_u32_in_range(std::optional<std::string_view> text, std::uint32_t fallback, std::uint32_t min,
                                 std::uint32_t max) {
  if (!text) return fallback;
  const auto value = parse_strict_u32(core::trim_unicode_whitespace(*text));
  // The fallback is returned as passed, without being checked against min and max.
  if (!value || *value < min || *value > max) return fallback;
  return *value;
}

std::optional<std::uint32_t> parse_strict_u32(std::string_view text) {
  // Only one sign goes: "++5" leaves "+5", which the digit check refuses.
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto value = read_digits(text);
  if (!value || *value > 0xFFFF'FFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> parse_strict_i32(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = read_digits(text);
  if (!magnitude) return std::nullopt;
  if (negative) {
    if (*magnitude > 2'147'483'648ull) return std::nullopt;
    // Negated in 64 bits because 2147483648 has no positive int32 form; "-2147483648" gives the
    // smallest int32.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
  }
  if (*magnitude > 2'147'483'647ull) return std::nullopt;
  return static_cast<std::int32_t>(*magnitude);
}

}  // namespace marlovent::settings
