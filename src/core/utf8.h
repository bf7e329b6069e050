#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::core {

// Decodes one scalar value at `pos`, advancing it. Invalid sequences yield
// U+FFFD and advance one byte, so a loop always terminates.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);
// Replaces every invalid sequence by U+FFFD.
std::string to_valid_utf8_lossy(std::string_view text);

// "Characters" throughout the program are Unicode scalar values.
std::size_t char_count(std::string_view text);
// Byte offset of the first `n` characters (the whole length when shorter).
std::size_t byte_offset_of_char(std::string_view text, std::size_t n);

// The Unicode White_Space property: tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_unicode_whitespace(char32_t cp);
std::string_view trim_unicode_whitespace(std::string_view text);
// Whether the trimmed text would be empty, decided at the first character
// that is not white space rather than by decoding all of it.
bool is_unicode_blank(std::string_view text);
// ASCII-only white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii_whitespace(std::string_view text);

// Lower-cases A-Z only; every other byte stays.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// UTF-16 code units, for the few places where a count is in those units.
std::u16string to_utf16(std::string_view text);
std::size_t utf16_length(std::string_view text);

}  // namespace marlovent::core
