#include "clipboard/clipboard_formats.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "history/text_helpers.h"
#include "platform/utf16.h"

namespace marlovent::clipboard {

using platform::Block;
using platform::ClipError;
using platform::ClipHandle;
using platform::Fmt;

namespace {

constexpr std::size_t kCfHtmlHeaderLines = 24;
constexpr std::size_t kEntityMaxBytes = 13;

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities{{
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&#39;", "'"},
    {"&nbsp;", " "},
    {"&amp;", "&"},
}};

std::string_view decode_entity(std::string_view entity) {
  for (const auto& [written, decoded] : kEntities) {
    if (entity == written) return decoded;
  }
  return entity;
}

// "+" at most once, then digits only, within 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view html_source(std::string_view html) {
  const auto start = parse_cf_html_offset(html, "StartFragment:");
  const auto end = parse_cf_html_offset(html, "EndFragment:");
  if (start && end && *start < *end && *end <= html.size()) return html.substr(*start, *end - *start);
  if (const auto doc = html.find("<html"); doc != std::string_view::npos) return html.substr(doc);
  return html;
}

// The units of a CF_UNICODETEXT block up to the first NUL; an odd last byte
// is dropped. Empty when there are none.
std::string unicode_text_units(std::string_view block) { return platform::unicode_text_of_block(block); }

}  // namespace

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

std::optional<std::string> html_to_plain_text(const std::optional<std::string>& text,
                                              const std::optional<std::string>& html) {
  if (text) return *text;
  if (!html) return std::nullopt;
  // A fragment cut inside a character yields U+FFFD there.
  const std::string source = core::to_valid_utf8_lossy(html_source(*html));

  std::string out;
  out.reserve(source.size());
  std::string entity;
  bool in_tag = false;
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t start = pos;
    const char32_t cp = core::next_code_point(source, pos);
    const std::string_view ch(source.data() + start, pos - start);
    if (in_tag) {
      if (cp == U'>') {
        in_tag = false;
        out.push_back(' ');
      }
    } else if (cp == U'<') {
      in_tag = true;
      out.push_back(' ');
    } else if (!entity.empty()) {
      entity.append(ch);
      if (cp == U';' || entity.size() >= kEntityMaxBytes) {
        out.append(decode_entity(entity));
        entity.clear();
      }
    } else if (cp == U'&') {
      entity.push_back('&');  // empty here: this starts it
    } else {
      out.append(ch);
    }
  }
  out.append(entity);
  return history::collapse_whitespace(out);
}

Block read_clipboard_format_block(ClipHandle& handle, Fmt format, std::size_t cap) { return handle.read(format, cap); }

std::expected<std::optional<std::string>, ClipError> read_clipboard_text_format(ClipHandle& handle, Fmt format) {
  auto block = read_clipboard_format_block(handle, format, RICH_TEXT_FORMAT_MAX_BYTES);
  if (!block) return std::unexpected(block.error());
  if (!*block) return std::nullopt;
  std::string_view bytes = **block;
  while (bytes.ends_with('\0')) bytes.remove_suffix(1);
  if (bytes.empty()) return std::nullopt;
  return core::to_valid_utf8_lossy(bytes);
}

bool set_clipboard_format_block(ClipHandle& handle, Fmt format, std::string bytes) {
  return handle.set(format, std::move(bytes));
}

std::optional<std::string> file_list_block(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::u16string units;
  for (const auto& path : paths) {
    const std::u16string one = core::to_utf16(path.string());
    if (one.empty()) return std::nullopt;
    units += one;
    units.push_back(u'\0');
  }
  units.push_back(u'\0');
  std::string block;
  const auto put_u32 = [&block](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put_u32(20);  // pFiles: the list follows the header
  put_u32(0);   // pt.x
  put_u32(0);   // pt.y
  put_u32(0);   // fNC
  put_u32(1);   // fWide
  block += platform::utf16le_bytes(units);
  return block;
}

std::optional<std::vector<std::filesystem::path>> parse_file_list_block(std::string_view block) {
  if (block.size() < 20) return std::nullopt;
  const auto u32_at = [block](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const std::uint32_t offset = u32_at(0);
  const bool wide = u32_at(16) != 0;
  if (offset < 20 || offset > block.size()) return std::nullopt;
  const std::string_view list = block.substr(offset);
  std::vector<std::filesystem::path> paths;
  if (wide) {
    const std::u16string units = platform::utf16le_units(list);
    std::size_t start = 0;
    while (start < units.size()) {
      const std::size_t end = units.find(u'\0', start);
      if (end == start) break;  // the terminating empty entry
      const std::size_t stop = end == std::u16string::npos ? units.size() : end;
      paths.emplace_back(platform::utf16_to_utf8(std::u16string_view(units).substr(start, stop - start)));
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

std::expected<std::optional<std::vector<std::filesystem::path>>, ClipError> read_clipboard_file_list(
    platform::Clipboard& clipboard) {
  if (!clipboard.available(Fmt::CF_HDROP)) return std::nullopt;
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(ClipError::Unreadable);
  auto block = read_clipboard_format_block(*handle, Fmt::CF_HDROP, FILE_LIST_READ_MAX_BYTES);
  // Announced a moment ago but not to be had now: the data is gone.
  if (!block || !*block) return std::unexpected(ClipError::Unreadable);
  auto paths = parse_file_list_block(**block);
  if (!paths) return std::unexpected(ClipError::Unreadable);
  return std::move(*paths);
}

std::optional<RichTextClipboardContent> read_rich_text_clipboard(platform::Clipboard& clipboard) {
  auto handle = clipboard.open();
  if (!handle) return std::nullopt;
  auto html = read_clipboard_text_format(*handle, Fmt::HTMLFormat);
  if (!html) return std::nullopt;
  auto rtf = read_clipboard_text_format(*handle, Fmt::RichTextFormat);
  if (!rtf) return std::nullopt;
  if (!*html && !*rtf) return std::nullopt;

  auto unicode = read_clipboard_format_block(*handle, Fmt::CF_UNICODETEXT, UNICODE_TEXT_READ_MAX_BYTES);
  if (!unicode) return std::nullopt;
  std::optional<std::string> text;
  if (*unicode) {
    std::string units = unicode_text_units(**unicode);
    if (!units.empty()) text = std::move(units);
  }
  handle.reset();

  std::optional<std::string> plain = html_to_plain_text(text, *html);
  if (!plain || core::trim_unicode_whitespace(*plain).empty()) return std::nullopt;
  return RichTextClipboardContent{std::move(*plain), std::move(*html), std::move(*rtf)};
}

std::expected<void, FileListWriteError> write_clipboard_file_list(platform::Clipboard& clipboard,
                                                                  const std::vector<std::filesystem::path>& paths) {
  auto block = file_list_block(paths);
  if (!block) return std::unexpected(FileListWriteError::Empty);
  auto handle = clipboard.open();
  if (!handle || !handle->empty()) return std::unexpected(FileListWriteError::Clipboard);
  if (!set_clipboard_format_block(*handle, Fmt::CF_HDROP, std::move(*block))) {
    return std::unexpected(FileListWriteError::Clipboard);
  }
  // DROPEFFECT_COPY; a target that cannot read it copies all the same.
  (void)set_clipboard_format_block(*handle, Fmt::PreferredDropEffect, std::string("\x01\x00\x00\x00", 4));
  return {};
}

namespace {

bool set_text_part(ClipHandle& handle, Fmt format, const std::optional<std::string>& part) {
  if (!part) return true;
  if (part->size() > RICH_TEXT_FORMAT_MAX_BYTES) return false;
  std::string bytes = *part;
  if (!bytes.ends_with('\0')) bytes.push_back('\0');
  return set_clipboard_format_block(handle, format, std::move(bytes));
}

}  // namespace

bool write_rich_text_clipboard(platform::Clipboard& clipboard, std::string_view text,
                               const std::optional<std::string>& html, const std::optional<std::string>& rtf) {
  auto handle = clipboard.open();
  if (!handle || !handle->empty()) return false;
  if (!set_clipboard_format_block(*handle, Fmt::CF_UNICODETEXT, platform::unicode_text_block(text))) return false;
  if (!set_text_part(*handle, Fmt::HTMLFormat, html)) return false;
  return set_text_part(*handle, Fmt::RichTextFormat, rtf);
}

std::expected<std::vector<std::filesystem::path>, ExistingPathsError> collect_existing_file_paths(
    const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::unexpected(ExistingPathsError::Empty);
  for (const auto& path : paths) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return std::unexpected(ExistingPathsError::Missing);
  }
  return paths;
}

bool set_rich_text_clipboard_payload(platform::Clipboard& clipboard, std::string_view text,
                                     const std::optional<std::string>& html, const std::optional<std::string>& rtf) {
  return write_rich_text_clipboard(clipboard, text, html, rtf);
}

std::expected<void, FileListPayloadError> set_file_list_clipboard_payload(
    platform::Clipboard& clipboard, const std::vector<std::filesystem::path>& paths) {
  auto existing = collect_existing_file_paths(paths);
  if (!existing) return std::unexpected(FileListPayloadError::FilesMissing);
  auto written = write_clipboard_file_list(clipboard, *existing);
  if (!written) {
    return std::unexpected(written.error() == FileListWriteError::Empty ? FileListPayloadError::FilesMissing
                                                                        : FileListPayloadError::FileListRefused);
  }
  return {};
}

}  // namespace marlovent::clipboard
