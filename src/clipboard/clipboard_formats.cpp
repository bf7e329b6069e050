/*
 * Reads and writes file lists and rich text as raw clipboard blocks, and derives plain text from
 * HTML and RTF. The HTML path picks the fragment, scans it once into text with break marks, then
 * settles the marks into lines; the RTF path walks the bytes with a stack of open groups. Readers
 * fetch their blocks under one open handle and fail as a whole if a read fails. Writers empty the
 * clipboard first and then set format after format, so the order of the set calls decides what
 * remains after a refusal.
 */
#include "clipboard/clipboard_formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "codec/clipboard_blocks.h"
#include "core/utf8.h"
#include "core/text_helpers.h"
#include "core/utf16.h"
#include "core/unicode_tables.h"

namespace marlovent::clipboard {

using platform::Block;
using platform::ClipError;
using platform::ClipHandle;
using platform::Fmt;

namespace {

// Ends a run begun by '&' that meets no ';'. The longest entry below has 6 bytes, so the bound
// cuts none of them short.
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

// Matches the exact spelling, case included; an unknown entity such as &copy; comes back as
// written. The result is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string_view decode_entity(std::string_view entity) {
  for (const auto& [written, decoded] : kEntities) {
    if (entity == written) return decoded;
  }
  return entity;
}


// What a tag leaves in the text: a line break for <br>, a block break for
// the tags that open or close a block (paragraphs, list items, table rows,
// headings, ...), one space for any other.
constexpr char kLineBreak = '\n';
constexpr char kBlockBreak = '\f';
// Only the start of a tag is stored. The longest block names have 10 bytes, 11 with the slash of a
// closing tag, so attributes can be dropped without losing a name.
constexpr std::size_t kTagNameMaxBytes = 16;

constexpr std::string_view kBlockTags[] = {
    "address", "article", "aside", "blockquote", "body", "caption", "dd", "div", "dl", "dt", "fieldset",
    "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "html", "li",
    "main", "nav", "ol", "p", "pre", "section", "table", "tbody", "tfoot", "thead", "tr", "ul"};

// Takes the letters and digits after an optional slash, in lower case, and stops at the first
// other byte: "/P class=x" gives "p", a block break. A tag without such a name, like "!--", gives
// a space.
char tag_break(std::string_view tag) {
  if (tag.starts_with('/')) tag.remove_prefix(1);
  std::string name;
  for (const char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (name == "br") return kLineBreak;
  for (const auto block : kBlockTags) {
    if (name == block) return kBlockBreak;
  }
  return ' ';
}

// Each line's white space collapsed and trimmed; the line breaks between
// two lines of text kept (a run of block breaks counts as one), none before
// the first or after the last.
std::string settle_lines(std::string_view marked) {
  std::string text;
  std::size_t line_breaks = 0;
  bool block_break = false;
  std::size_t from = 0;
  // Runs one step past the last byte so that the text after the final mark is settled as a line
  // too.
  for (std::size_t i = 0; i <= marked.size(); ++i) {
    const bool end = i == marked.size();
    if (!end && marked[i] != kLineBreak && marked[i] != kBlockBreak) continue;
    const std::string line = core::collapse_whitespace(marked.substr(from, i - from));
    if (!line.empty()) {
      // The larger count wins rather than the sum: "a\f\fb" gets one newline, "a\n\nb" two, and
      // "a\n\fb" one. Blank lines leave the counters alone, so breaks around them add up until the
      // next text, and breaks before the first text are dropped.
      if (!text.empty()) text.append(std::max<std::size_t>(line_breaks, block_break ? 1 : 0), '\n');
      text += line;
      line_breaks = 0;
      block_break = false;
    }
    if (!end) {
      if (marked[i] == kLineBreak) {
        ++line_breaks;
      } else {
        block_break = true;
      }
    }
    from = i + 1;
  }
  return text;
}

// The offsets count bytes from the start of the block and come from the data itself, so they are
// used only when both are there, in order and inside the block. Otherwise the text starts at the
// first lower-case "<html", or is the whole block.
std::string_view html_source(std::string_view html) {
  const auto start = parse_cf_html_offset(html, "StartFragment:");
  const auto end = parse_cf_html_offset(html, "EndFragment:");
  if (start && end && *start < *end && *end <= html.size()) return html.substr(*start, *end - *start);
  if (const auto doc = html.find("<html"); doc != std::string_view::npos) return html.substr(doc);
  return html;
}

// The units of a CF_UNICODETEXT block up to the first NUL; an odd last byte
// is dropped. Empty when there are none.
std::string unicode_text_units(std::string_view block) { return core::unicode_text_of_block(block); }

}  // namespace


// A present but empty `text` is returned as it is and keeps the HTML from being read; callers that
// want the HTML instead must pass nullopt.
std::optional<std::string> html_to_plain_text(const std::optional<std::string>& text,
                                              const std::optional<std::string>& html) {
  if (text) return *text;
  if (!html) return std::nullopt;
  // A fragment cut inside a character yields U+FFFD there.
  const std::string source = core::to_valid_utf8_lossy(html_source(*html));

  // The scan leaves white space of the source as spaces and marks the
  // breaks its tags make; the lines are settled at the end.
  std::string out;
  out.reserve(source.size());
  std::string entity;
  std::string tag;
  bool in_tag = false;
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t start = pos;
    // Moves `pos` past one character; `ch` is then exactly its bytes, so characters of several
    // bytes are copied whole.
    const char32_t cp = core::next_code_point(source, pos);
    const std::string_view ch(source.data() + start, pos - start);
    // Tested first, so that '&' and white space among a tag's attributes never reach the text.
    if (in_tag) {
      if (cp == U'>') {
        in_tag = false;
        out.push_back(tag_break(tag));
        tag.clear();
      } else if (tag.size() < kTagNameMaxBytes) {
        tag.append(ch);
      }
    } else if (cp == U'<') {
      in_tag = true;
      // Together with what the closing '>' adds, this keeps neighbours apart: "a</td><td>b"
      // settles to "a b".
      out.push_back(' ');
    } else if (!entity.empty()) {
      entity.append(ch);
      if (cp == U';' || entity.size() >= kEntityMaxBytes) {
        out.append(decode_entity(entity));
        entity.clear();
      }
    } else if (cp == U'&') {
      entity.push_back('&');  // empty here: this starts it
    } else if (core::is_unicode_whitespace(cp)) {
      out.push_back(' ');
    } else {
      out.append(ch);
    }
  }
  // A run still open when the source ends is kept undecoded, so a final "&amp" without its
  // semicolon stays as written.
  out.append(entity);
  return settle_lines(out);
}

namespace {

// Destinations whose words are no part of the text.
constexpr std::string_view kRtfHiddenGroups[] = {"fonttbl", "colortbl",  "stylesheet",       "info", "pict", "header",
                                                 "footer",  "listtable", "listoverridetable"};

void append_code_point(std::string& out, long value) {
  if (value < 0) value += 65536;  // \uN is a signed 16-bit number
  if (value <= 0 || value > 0x10FFFF) return;
  core::append_utf8(out, static_cast<char32_t>(value));
}

}  // namespace

// Each step consumes a brace, an escape, a control word or one plain byte, and moves `i` past it.
std::string rtf_visible_text(std::string_view rtf) {
  std::string out;
  // Per open group: whether its text is hidden.
  std::vector<bool> hidden{false};
  std::size_t skip_after_unicode = 0;
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      // A nested group starts with its parent's state, so in "{\fonttbl{\f0 Arial;}}Text" the font
      // name is hidden as well and only "Text" remains.
      hidden.push_back(hidden.back());
      ++i;
      continue;
    }
    if (c == '}') {
      // The first entry stands for the text outside all groups and is never popped, so
      // hidden.back() stays valid when there are more closing braces than opening ones.
      if (hidden.size() > 1) hidden.pop_back();
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < rtf.size()) {
      const char next = rtf[i + 1];
      if (next == '\\' || next == '{' || next == '}') {
        if (!hidden.back()) out.push_back(next);
        i += 2;
        continue;
      }
      if (next == '*') {
        // \* marks a destination that a reader may ignore; the rest of this group and the groups
        // inside it are hidden.
        hidden.back() = true;
        i += 2;
        continue;
      }
      if (next == '\'') {
        if (i + 3 < rtf.size() && !hidden.back()) {
          unsigned value = 0;
          const auto hex = rtf.substr(i + 2, 2);
          const auto parsed = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
          // Both digits must be used up: in "4g" the parse stops after one, and the escape yields
          // nothing. \'e9 is 233, an accented e.
          if (parsed.ec == std::errc() && parsed.ptr == hex.data() + hex.size()) {
            if (skip_after_unicode > 0) {
              --skip_after_unicode;
            } else {
              append_code_point(out, static_cast<long>(value));
            }
          }
        }
        // May step past the end when the document stops inside the escape; the loop's test then
        // ends the scan.
        i += 4;
        continue;
      }
      // A control word is letters, then an optional signed number, then at most one space that is
      // no text: "\fs24 Hi" gives "fs" and 24, and the scan goes on at 'H'.
      std::size_t j = i + 1;
      while (j < rtf.size() && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z'))) ++j;
      const std::string_view word = rtf.substr(i + 1, j - i - 1);
      std::size_t k = j;
      if (k < rtf.size() && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) ++k;
      while (k < rtf.size() && rtf[k] >= '0' && rtf[k] <= '9') ++k;
      long number = 0;
      const bool has_number = k > j;
      // On failure `number` stays 0, as with digits that overflow a long, and append_code_point
      // drops a 0.
      if (has_number) (void)std::from_chars(rtf.data() + j, rtf.data() + k, number);
      if (k < rtf.size() && rtf[k] == ' ') ++k;  // the delimiter belongs to the word
      i = k;
      if (word.empty()) {
        // A control symbol such as \~ or \-.
        if (j < rtf.size()) ++i;
        continue;
      }
      if (std::find(std::begin(kRtfHiddenGroups), std::end(kRtfHiddenGroups), word) != std::end(kRtfHiddenGroups)) {
        hidden.back() = true;
      } else if (hidden.back()) {
        continue;
      } else if (word == "u" && has_number) {
        append_code_point(out, number);
        skip_after_unicode = 1;
        continue;
      } else if (word == "par" || word == "line" || word == "tab" || word == "cell" || word == "row" ||
                 word == "sect" || word == "page") {
        out.push_back(' ');
      }
      skip_after_unicode = 0;
      continue;
    }
    // Raw line ends only wrap the RTF source; breaks in the text come from words such as \par.
    if (c != '\r' && c != '\n' && !hidden.back()) {
      if (skip_after_unicode > 0) {
        --skip_after_unicode;
      } else {
        out.push_back(c);
      }
    }
    ++i;
  }
  // Plain bytes were copied unchecked and may not form UTF-8, so the whole is made valid at the
  // end.
  return core::to_valid_utf8_lossy(out);
}

// Both sides are collapsed before the search, so cells copied as "a\tb" are found in HTML cells
// that read "a b".
bool rich_parts_show_text(std::string_view text, const std::optional<std::string>& html,
                          const std::optional<std::string>& rtf) {
  const std::string words = core::collapse_whitespace(text);
  // An empty string is found in any other, so blank text would otherwise always match.
  if (words.empty()) return false;
  if (html) {
    if (const auto shown = html_to_plain_text(std::nullopt, html);
        shown && core::collapse_whitespace(*shown).find(words) != std::string::npos) {
      return true;
    }
  }
  return rtf && core::collapse_whitespace(rtf_visible_text(*rtf)).find(words) != std::string::npos;
}

// nullopt thus stands for absent and for oversized; callers cannot tell the two apart. Other
// errors pass through.
Block read_clipboard_format_block(ClipHandle& handle, Fmt format, std::size_t cap) {
  auto block = handle.read(format, cap);
  // An oversized block counts as absent here, never cut.
  if (!block && block.error() == ClipError::TooLarge) return std::nullopt;
  return block;
}

core::Expected<std::optional<std::string>, ClipError> read_clipboard_text_format(ClipHandle& handle, Fmt format) {
  auto block = read_clipboard_format_block(handle, format, RICH_TEXT_FORMAT_MAX_BYTES);
  if (!block) return std::unexpected(block.error());
  if (!*block) return std::nullopt;
  // A view into `block`, which must outlive it; trailing NULs are cut by shrinking the view.
  std::string_view bytes = **block;
  while (bytes.ends_with('\0')) bytes.remove_suffix(1);
  if (bytes.empty()) return std::nullopt;
  return core::to_valid_utf8_lossy(bytes);
}

bool set_clipboard_format_block(ClipHandle& handle, Fmt format, std::string bytes) {
  return handle.set(format, std::move(bytes));
}



core::Expected<std::optional<std::vector<std::filesystem::path>>, ClipError> read_clipboard_file_list(
    platform::Clipboard& clipboard) {
  // Asked before opening, so a clipboard without a file list gives nullopt even while another
  // program holds it.
  if (!clipboard.available(Fmt::CF_HDROP)) return std::nullopt;
  auto handle = clipboard.open();
  if (!handle) return std::unexpected(ClipError::Unreadable);
  // A list over the cap comes back as nullopt and so ends as Unreadable, unlike an oversized rich
  // part, which merely counts as absent.
  auto block = read_clipboard_format_block(*handle, Fmt::CF_HDROP, FILE_LIST_READ_MAX_BYTES);
  // Announced a moment ago but not to be had now: the data is gone.
  if (!block || !*block) return std::unexpected(ClipError::Unreadable);
  auto paths = parse_file_list_block(**block);
  if (!paths) return std::unexpected(ClipError::Unreadable);
  return std::move(*paths);
}

// All three formats are read under one handle, so the parts belong to the same copy. At least one
// rich part is needed, and RTF without HTML also needs the plain text, since nothing is derived
// from RTF here.
std::optional<RichTextClipboardContent> read_rich_text_clipboard(platform::Clipboard& clipboard) {
  auto handle = clipboard.open();
  if (!handle) return std::nullopt;
  auto html = read_clipboard_text_format(*handle, Fmt::HTMLFormat);
  if (!html) return std::nullopt;
  auto rtf = read_clipboard_text_format(*handle, Fmt::RichTextFormat);
  if (!rtf) return std::nullopt;
  if (!*html && !*rtf) return std::nullopt;

  // The cap holds 50,000 UTF-16 units and their NUL. A longer text counts as absent, and the HTML
  // then supplies the plain text.
  auto unicode = read_clipboard_format_block(*handle, Fmt::CF_UNICODETEXT, UNICODE_TEXT_READ_MAX_BYTES);
  if (!unicode) return std::nullopt;
  std::optional<std::string> text;
  if (*unicode) {
    std::string units = unicode_text_units(**unicode);
    // An empty text leaves `text` unset, which lets html_to_plain_text fall back to the HTML.
    if (!units.empty()) text = std::move(units);
  }
  // The blocks are already copied, so the clipboard is given back before the HTML is scanned.
  handle.reset();

  std::optional<std::string> plain = html_to_plain_text(text, *html);
  // Trimming only serves the blank test; the text returned keeps its outer white space.
  if (!plain || core::trim_unicode_whitespace(*plain).empty()) return std::nullopt;
  return RichTextClipboardContent{std::move(*plain), std::move(*html), std::move(*rtf)};
}

core::Expected<void, FileListWriteError> write_clipboard_file_list(platform::Clipboard& clipboard,
                                                                  const std::vector<std::filesystem::path>& paths) {
  // Built before the clipboard is opened and emptied, so a list that gives no block leaves the old
  // content in place.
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

// An absent part counts as success, so the caller can set HTML and RTF in turn without testing for
// them. The limit applies to the part before its closing NUL is added.
bool set_text_part(ClipHandle& handle, Fmt format, const std::optional<std::string>& part) {
  if (!part) return true;
  if (part->size() > RICH_TEXT_FORMAT_MAX_BYTES) return false;
  std::string bytes = *part;
  if (!bytes.ends_with('\0')) bytes.push_back('\0');
  return set_clipboard_format_block(handle, format, std::move(bytes));
}

}  // namespace

// A part's size is checked only when its turn comes: HTML over 2 MiB returns false with the plain
// text already set and the RTF not tried.
bool write_rich_text_clipboard(platform::Clipboard& clipboard, std::string_view text,
                               const std::optional<std::string>& html, const std::optional<std::string>& rtf) {
  auto handle = clipboard.open();
  if (!handle || !handle->empty()) return false;
  if (!set_clipboard_format_block(*handle, Fmt::CF_UNICODETEXT, core::unicode_text_block(text))) return false;
  if (!set_text_part(*handle, Fmt::HTMLFormat, html)) return false;
  return set_text_part(*handle, Fmt::RichTextFormat, rtf);
}

core::Expected<std::vector<std::filesystem::path>, ExistingPathsError> collect_existing_file_paths(
    const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::unexpected(ExistingPathsError::Empty);
  for (const auto& path : paths) {
    std::error_code error;
    // The error_code form does not throw. It follows symbolic links, so a link whose target is
    // gone fails the list; directories pass.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return std::unexpected(ExistingPathsError::Missing);
  }
  return paths;
}

// false covers every failure of the write, a clipboard held elsewhere and a refused plain text
// included.
bool set_rich_text_clipboard_payload(platform::Clipboard& clipboard, std::string_view text,
                                     const std::optional<std::string>& html, const std::optional<std::string>& rtf) {
  return write_rich_text_clipboard(clipboard, text, html, rtf);
}

core::Expected<void, FileListPayloadError> set_file_list_clipboard_payload(
    platform::Clipboard& clipboard, const std::vector<std::filesystem::path>& paths) {
  // Checked before the clipboard is touched: one missing path refuses the whole list and keeps the
  // old content. An empty list ends here too, also as FilesMissing.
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
