/*
 * Converts between UTF-16 units, their little-endian bytes and UTF-8, and builds and reads
 * clipboard text blocks on top of that. Bytes are put together and split by shifts, so the result
 * does not depend on the byte order of the machine.
 */
#include "core/utf16.h"

#include "core/utf8.h"

namespace marlovent::core {

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      // Each half carries ten bits above a base of 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200, which is U+1F600.
      const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      core::append_utf8(out, cp);
      ++i;
    } else {
      // append_utf8 turns a lone surrogate into U+FFFD.
      core::append_utf8(out, char32_t{u});
    }
  }
  return out;
}

std::u16string utf16le_units(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // Testing i + 1 leaves out an odd last byte and avoids wrapping below zero on empty input.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i]);
    const auto hi = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return out;
}

std::string utf16le_bytes(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string unicode_text_block(std::string_view utf8) {
  std::u16string units = core::to_utf16(utf8);
  units.push_back(u'\0');
  return utf16le_bytes(units);
}

std::string unicode_text_of_block(std::string_view block) {
  std::u16string_view units;
  // The view taken from this string must not outlive it, so it stays a named local until the
  // conversion is done.
  const std::u16string all = utf16le_units(block);
  units = all;
  // The terminating unit and any zero fill after it are not text; a NUL
  // before the last character is, and goes with it.
  while (units.ends_with(u'\0')) units.remove_suffix(1);
  return utf16_to_utf8(units);
}

}  // namespace marlovent::core
