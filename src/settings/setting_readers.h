#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The lenient readers of stored setting text. Pure functions: the settings
// store and the history store's own reads of app_settings share them, so a
// key reads the same whoever reads it.
namespace marlovent::settings {

// Trimmed of Unicode white space and ASCII lower-cased: "1"/"true" and
// "0"/"false"; absent, empty and every other text give the default.
bool parse_bool_setting(std::optional<std::string_view> text, bool fallback);

// Trimmed; one leading "+" allowed, then ASCII digits only, within 32 bits
// and within [min, max]; anything else (out of range included) gives the
// default, never the nearer bound.
std::uint32_t parse_u32_in_range(std::optional<std::string_view> text, std::uint32_t fallback, std::uint32_t min,
                                 std::uint32_t max);

// The strict number forms: nothing is trimmed (" 7" is not a number).
// Unsigned: an optional "+", then one or more digits, within 32 bits.
std::optional<std::uint32_t> parse_strict_u32(std::string_view text);
// Signed: an optional "+" or "-", then one or more digits, within 32 bits.
std::optional<std::int32_t> parse_strict_i32(std::string_view text);

}  // namespace marlovent::settings
