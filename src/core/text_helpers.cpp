/*
 * Produces short display text from arbitrary UTF-8: white space runs shrink to single spaces, and
 * cuts fall between characters. first_line_title joins both steps, walking line by line until one
 * has visible text.
 */
#include "core/text_helpers.h"

#include "core/utf8.h"

namespace marlovent::core {

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  return std::string(text.substr(0, core::byte_offset_of_char(text, max_chars)));
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = core::next_code_point(text, pos);
    if (core::is_unicode_whitespace(cp)) {
      // The space is only owed here and is written before the next visible character, so leading
      // and trailing white space vanish: " a \n b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::string> first_line_title(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Taken before end is moved off npos, so the last line ends the loop.
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return right before the line feed belongs to the break; a
    // lone one is white space and collapses anyway.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    std::string collapsed = collapse_whitespace(line);
    // Collapsing comes first, so the 80 characters are not spent on runs of spaces.
    if (!collapsed.empty()) return truncate_chars(collapsed, 80);
    start = next;
  }
  return std::nullopt;
}

}  // namespace marlovent::core
