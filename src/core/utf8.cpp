/*
 * Decodes, encodes, measures and trims UTF-8. The decoding functions rest on
 * valid_sequence_length, most of them through next_code_point, so they agree on what counts as one
 * character: a valid sequence, or a single byte that starts none. The ASCII helpers compare bytes
 * and leave those above 0x7F alone.
 */
#include "core/utf8.h"

namespace marlovent::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Returns the length of the valid sequence at pos, or 0.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos, char32_t& cp) {
  // The caller must make sure that pos is inside the text. cp is set only when the result is not
  // 0.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  // The lead byte gives the length and the first bits; min is the smallest value that needs that
  // length. E3 81 82 starts with 3, then becomes 0xC1 and finally 0x3042.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the loop below relies on its bytes
  // being there.
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Refuses overlong forms such as C0 80, which would decode to 0, as well as surrogates and
  // values past the Unicode range.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t cp = 0;
  const std::size_t len = valid_sequence_length(text, pos, cp);
  if (len == 0) {
    // Moving one byte, not the presumed length, keeps a valid character that follows a broken lead
    // byte. E3 81 at the end of a text therefore yields two U+FFFD.
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values out of range have no UTF-8 form, so replacing them keeps the output
  // valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t len = valid_sequence_length(text, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string to_valid_utf8_lossy(std::string_view text) {
  // Valid text is copied whole, without being decoded and encoded again.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // For "aあb" and n = 2 the offset is 1 + 3 = 4. Running out of text first gives its full length.
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_code_point(text, pos);
  return pos;
}

bool is_unicode_whitespace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_unicode_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_unicode_whitespace(next_code_point(text, pos))) return false;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // begin moves only once the character has proved to be white space, so the first visible one
    // is kept.
    std::size_t next = begin;
    if (!is_unicode_whitespace(next_code_point(text, next))) break;
    begin = next;
  }
  // UTF-8 is decoded forwards only, so the end is found by noting the position after each visible
  // character. For "  a b  " begin is 2 and end stops at 5. Text of white space alone leaves end
  // at begin, which gives an empty view.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (!is_unicode_whitespace(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_ascii_whitespace(std::string_view text) {
  constexpr std::string_view kWs = " \t\n\v\f\r";
  const auto begin = text.find_first_not_of(kWs);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kWs);
  return text.substr(begin, end - begin + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes the length, so different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence of up to three bytes gives one unit, four bytes give two, and
  // an invalid byte gives one.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      // The 20 bits left after taking off 0x10000 are split into two halves of ten. U+1F600 leaves
      // 0xF600, which gives D83D and DE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) count += next_code_point(text, pos) >= 0x10000 ? 2 : 1;
  return count;
}

}  // namespace marlovent::core
