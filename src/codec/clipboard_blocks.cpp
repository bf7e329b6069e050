/*
 * Reads numbers from the header of CF_HTML text and converts path lists to and from the DROPFILES
 * block of a file copy. The writer produces a 20-byte header and a UTF-16 list; the reader also
 * takes lists of single bytes and lists that start further in.
 */
#include "codec/clipboard_blocks.h"

#include <charconv>
#include <system_error>

#include "core/utf16.h"
#include "core/utf8.h"

namespace marlovent::codec {

namespace {

constexpr std::size_t kCfHtmlHeaderLines = 24;

// "+" at most once, then digits only, within 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // The number parser takes no plus sign itself, so one is removed here and a second makes the
  // parse fail. `+120` gives 120, while `12a` and values beyond 64 bits give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The key has to include its colon, because everything after it must be a number: with
// `StartHTML:` the line `StartHTML:0000000105` gives 105. A matching line with a bad number does
// not end the search. The value is not compared with the length of the text.
std::optional<std::uint64_t> parse_cf_html_offset(std::string_view html, std::string_view key) {
  std::size_t line_start = 0;
  for (std::size_t line = 0; line < kCfHtmlHeaderLines && line_start <= html.size(); ++line) {
    const std::size_t feed = html.find('\n', line_start);
    std::string_view text = html.substr(line_start, feed == std::string_view::npos ? html.npos : feed - line_start);
    if (feed != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    if (trimmed.starts_with(key)) {
      if (const auto value = parse_unsigned_decimal(core::trim_unicode_whitespace(trimmed.substr(key.size())))) {
        return value;
      }
    }
    if (feed == std::string_view::npos) break;
    line_start = feed + 1;
  }
  return std::nullopt;
}

std::optional<std::string> file_list_block(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::u16string units;
  for (const auto& path : paths) {
    const std::u16string one = core::to_utf16(path.string());
    // An empty entry would read as the end of the list and hide the paths after it, so the whole
    // block is refused.
    if (one.empty()) return std::nullopt;
    units += one;
    units.push_back(u'\0');
  }
  // The second null ends the list. `C:\a` takes 4 units plus 2 nulls, 12 bytes, for a block of 32.
  units.push_back(u'\0');
  std::string block;
  const auto put_u32 = [&block](std::uint32_t v) {
    // Lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put_u32(20);  // pFiles: the list follows the header
  put_u32(0);   // pt.x
  put_u32(0);   // pt.y
  put_u32(0);   // fNC
  put_u32(1);   // fWide
  block += core::utf16le_bytes(units);
  return block;
}

std::optional<std::vector<std::filesystem::path>> parse_file_list_block(std::string_view block) {
  if (block.size() < 20) return std::nullopt;
  const auto u32_at = [block](std::size_t at) {
    std::uint32_t v = 0;
    // Without the unsigned cast a byte of 0x80 or more could be sign-extended and spoil the higher
    // bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const std::uint32_t offset = u32_at(0);
  const bool wide = u32_at(16) != 0;
  // An offset equal to the block's size passes and yields an empty list, not none.
  if (offset < 20 || offset > block.size()) return std::nullopt;
  const std::string_view list = block.substr(offset);
  std::vector<std::filesystem::path> paths;
  if (wide) {
    const std::u16string units = core::utf16le_units(list);
    std::size_t start = 0;
    while (start < units.size()) {
      const std::size_t end = units.find(u'\0', start);
      if (end == start) break;  // the terminating empty entry
      const std::size_t stop = end == std::u16string::npos ? units.size() : end;
      paths.emplace_back(core::utf16_to_utf8(std::u16string_view(units).substr(start, stop - start)));
      // A last path without its null is still kept.
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  } else {
    std::size_t start = 0;
    while (start < list.size()) {
      const std::size_t end = list.find('\0', start);
      if (end == start) break;
      const std::size_t stop = end == std::string_view::npos ? list.size() : end;
      paths.emplace_back(core::to_valid_utf8_lossy(list.substr(start, stop - start)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return paths;
}

}  // namespace marlovent::codec
