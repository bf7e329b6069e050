/*
 * Converts between the desktop's clipboard targets and the Windows-style blocks keyed by Fmt. For
 * reading, read_targets gives the targets to try in order of preference, block_from_target turns
 * the bytes received into a block, and transfer_limit and apply_cap bound the size before and
 * after that conversion. For serving, served_targets lists what a set of blocks can offer and
 * served_data builds the bytes for one target, so a target added to the first needs a branch in
 * the second. File lists span two formats, because the copied-files target carries both the URIs
 * and the cut or copy action. The functions keep no state; absence is nullopt.
 */
#include "platform/clip_types.h"

#include <algorithm>
#include <array>
#include <limits>

#include "codec/clipboard_blocks.h"
#include "codec/clipboard_image.h"
#include "core/percent_decode.h"
#include "core/utf8.h"
#include "core/utf16.h"
#include "platform/clip_text.h"

namespace marlovent::platform {

namespace {

constexpr std::uint32_t kDropEffectCopy = 1;
constexpr std::uint32_t kDropEffectMove = 2;

std::string_view without_trailing_nuls(std::string_view bytes) {
  while (bytes.ends_with('\0')) bytes.remove_suffix(1);
  return bytes;
}

// Takes the text without its terminator: the caller strips NULs first where the source may have
// them, as for RTF.
std::string with_nul(std::string text) {
  text.push_back('\0');
  return text;
}

// HTML from other programs is UTF-8, or UTF-16 with a byte-order mark.
std::string html_text(std::string_view data) {
  if (data.starts_with("\xFF\xFE")) return core::utf16_to_utf8(core::utf16le_units(data.substr(2)));
  if (data.starts_with("\xFE\xFF")) {
    std::string swapped(data.substr(2));
    // Turns big-endian units into little-endian ones so that one decoder serves both. An odd last
    // byte stays where it is, as i + 1 must be inside the string.
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return core::utf16_to_utf8(core::utf16le_units(swapped));
  }
  // The mark is dropped so that it does not end up as a character at the start of the HTML.
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  return core::to_valid_utf8_lossy(data);
}

std::optional<std::string> percent_decoded(std::string_view text) {
  auto out = core::percent_decode(text);
  // "%00" would decode to a NUL, which ends a path early in any system call, so the whole URI is
  // refused.
  if (out && out->find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// The local path of one file URI; none for another scheme, another host
// or a malformed URI.
std::optional<std::filesystem::path> local_path_of_uri(std::string_view uri) {
  if (uri.size() < 5 || !core::ascii_iequals(uri.substr(0, 5), "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !core::ascii_iequals(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  auto decoded = percent_decoded(rest);
  if (!decoded) return std::nullopt;
  return std::filesystem::path(*decoded);
}

// The lines are views into `text` and live only as long as it does. A final line break yields a
// last empty line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? text.npos : feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

// Writes the low byte first whatever the machine's byte order: 2 becomes 02 00 00 00.
// drop_effect_of reads the same layout back.
std::string u32_block(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::optional<std::uint32_t> drop_effect_of(const std::map<Fmt, std::string>& blocks) {
  const auto found = blocks.find(Fmt::PreferredDropEffect);
  // Bytes after the fourth are ignored; a shorter block counts as no effect at all.
  if (found == blocks.end() || found->second.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(found->second[static_cast<std::size_t>(i)]);
  return value;
}

// The separator goes between URIs only, and the caller adds a last line break if its format wants
// one. A missing block and one that does not parse both give nullopt.
std::optional<std::string> uri_lines(const std::map<Fmt, std::string>& blocks, std::string_view separator) {
  const auto found = blocks.find(Fmt::CF_HDROP);
  if (found == blocks.end()) return std::nullopt;
  auto paths = codec::parse_file_list_block(found->second);
  if (!paths) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < paths->size(); ++i) {
    if (i > 0) out += separator;
    out += file_uri((*paths)[i]);
  }
  return out;
}

std::optional<std::string> file_list_from_uris(const std::vector<std::filesystem::path>& paths) {
  // A list with no local file is treated as no data, not as an empty file list.
  if (paths.empty()) return std::nullopt;
  return codec::file_list_block(paths);
}

}  // namespace

std::size_t transfer_limit(Fmt format, std::size_t cap) {
  // Capping at an eighth of the range keeps the sums below from wrapping, the largest being cap *
  // 4 + 1024. A cap of 1000 gives 1508 for text, 2008 for HTML, 5024 for files and 1064 for the
  // rest.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / 8;
  cap = std::min(cap, kMax);
  switch (format) {
    // Three UTF-8 bytes at most per UTF-16 unit of two bytes.
    case Fmt::CF_UNICODETEXT: return cap / 2 * 3 + 8;
    // UTF-16 HTML may grow by half as UTF-8.
    case Fmt::HTMLFormat: return cap * 2 + 8;
    // Percent-encoded URIs are longer than the UTF-16 paths they give.
    case Fmt::CF_HDROP: return cap * 4 + 1024;
    default: return cap + 64;
  }
}

// An empty block counts as absent, which also keeps size() - 1 from wrapping. The block may be one
// byte longer than the cap: with a cap of 100, 101 bytes pass and 102 are TooLarge.
Block apply_cap(std::optional<std::string> block, std::size_t cap) {
  if (!block || block->empty()) return std::nullopt;
  if (block->size() - 1 > cap) return std::unexpected(ClipError::TooLarge);
  return std::move(*block);
}


std::vector<std::string_view> read_targets(Fmt format) {
  switch (format) {
    // The UTF-8 targets first: the others cannot carry every character
    // (STRING), or leave the choice to the owner (TEXT).
    case Fmt::CF_UNICODETEXT:
      return {kUtf8String, kTextPlainUtf8, kTextPlainUtf8Upper, kCompoundText, kText, kString, kTextPlain};
    case Fmt::CF_HDROP: return {kGnomeCopiedFiles, kUriList};
    // Only this target carries the action word that block_from_target turns into a drop effect.
    case Fmt::PreferredDropEffect: return {kGnomeCopiedFiles};
    case Fmt::HTMLFormat: return {kTextHtml};
    case Fmt::RichTextFormat: return {kTextRtf, kApplicationRtf};
    case Fmt::PNG: return {kImagePng};
    case Fmt::CF_DIBV5: return {kImageBmp};
  }
  return {};
}

bool format_offered(const std::vector<std::string>& types, bool local_files, Fmt format) {
  const auto has = [&types](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  // A URI list alone does not prove there are files, as its URIs may name web pages or other
  // hosts. The caller states through local_files whether it gives local paths.
  if (format == Fmt::CF_HDROP) return has(kGnomeCopiedFiles) || local_files;
  return std::ranges::any_of(read_targets(format), has);
}

std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view text) {
  // Some file managers end the list as a C string, with a NUL and no line
  // break after the last URI.
  text = text.substr(0, text.find('\0'));
  std::vector<std::filesystem::path> paths;
  for (const std::string_view line : lines_of(text)) {
    const std::string_view uri = core::trim_ascii_whitespace(line);
    // In a URI list a line starting with "#" is a comment.
    if (uri.empty() || uri.starts_with('#')) continue;
    // URIs that are not local files are left out one by one; the others still count.
    if (auto path = local_path_of_uri(uri)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path.string()) {
    // Signed, a byte from 0x80 up would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// nullopt means that the data holds nothing usable for this format. `target` matters only for
// text, where it names the encoding, and for file lists, where it tells the two layouts apart.
std::optional<std::string> block_from_target(Fmt format, std::string_view target, std::string_view data) {
  switch (format) {
    case Fmt::CF_UNICODETEXT: return core::unicode_text_block(text_of_target(target, data));
    case Fmt::HTMLFormat: return with_nul(html_text(data));
    case Fmt::RichTextFormat: return with_nul(std::string(without_trailing_nuls(data)));
    case Fmt::PNG: return std::string(data);
    case Fmt::CF_DIBV5: return codec::dib_from_bmp_file(data);
    case Fmt::CF_HDROP: {
      if (target == kGnomeCopiedFiles) {
        // The first line is the action, the rest are the URIs.
        const auto feed = data.find('\n');
        // Without a line break there is only an action and no URI.
        if (feed == std::string_view::npos) return std::nullopt;
        return file_list_from_uris(local_paths_of_uri_list(data.substr(feed + 1)));
      }
      return file_list_from_uris(local_paths_of_uri_list(data));
    }
    case Fmt::PreferredDropEffect: {
      // With no line break, find gives npos and the whole data is taken as the action. A word
      // other than "cut" or "copy" sets no effect.
      const std::string_view action = core::trim_ascii_whitespace(data.substr(0, data.find('\n')));
      if (action == "cut") return u32_block(kDropEffectMove);
      if (action == "copy") return u32_block(kDropEffectCopy);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Goes by the formats present and does not look into the blocks, so served_data can still give
// nullopt for a listed target whose block does not parse. The order follows the map's keys.
std::vector<std::string> served_targets(const std::map<Fmt, std::string>& blocks) {
  std::vector<std::string> targets;
  for (const auto& [format, block] : blocks) {
    (void)block;
    switch (format) {
      case Fmt::CF_UNICODETEXT:
        targets.emplace_back(kUtf8String);
        targets.emplace_back(kTextPlainUtf8);
        break;
      case Fmt::HTMLFormat: targets.emplace_back(kTextHtml); break;
      case Fmt::RichTextFormat:
        targets.emplace_back(kTextRtf);
        targets.emplace_back(kApplicationRtf);
        break;
      case Fmt::PNG: targets.emplace_back(kImagePng); break;
      case Fmt::CF_DIBV5: targets.emplace_back(kImageBmp); break;
      case Fmt::CF_HDROP:
        targets.emplace_back(kGnomeCopiedFiles);
        targets.emplace_back(kUriList);
        break;
      case Fmt::PreferredDropEffect: break;  // part of gnome-copied-files
    }
  }
  return targets;
}

std::optional<std::string> served_data(const std::map<Fmt, std::string>& blocks, std::string_view target) {
  // The pointer refers into `blocks`, so no block is copied until an answer is built.
  const auto block = [&blocks](Fmt format) -> const std::string* {
    const auto found = blocks.find(format);
    return found == blocks.end() ? nullptr : &found->second;
  };
  if (target == kUtf8String || target == kTextPlainUtf8) {
    if (const auto* text = block(Fmt::CF_UNICODETEXT)) return core::unicode_text_of_block(*text);
    return std::nullopt;
  }
  if (target == kTextHtml) {
    const auto* html = block(Fmt::HTMLFormat);
    if (html == nullptr) return std::nullopt;
    // StartHTML counts from the start of the block: an offset of 105 drops the first 105 bytes.
    // Without a header, or with an offset beyond the end, the whole text is served; the bound also
    // keeps substr from throwing.
    const std::string_view bytes = without_trailing_nuls(*html);
    // A CF_HTML block: other programs get the document, not the header.
    if (const auto start = codec::parse_cf_html_offset(bytes, "StartHTML:"); start && *start <= bytes.size()) {
      return std::string(bytes.substr(*start));
    }
    return std::string(bytes);
  }
  if (target == kTextRtf || target == kApplicationRtf) {
    if (const auto* rtf = block(Fmt::RichTextFormat)) return std::string(without_trailing_nuls(*rtf));
    return std::nullopt;
  }
  if (target == kImagePng) {
    if (const auto* png = block(Fmt::PNG)) return *png;
    return std::nullopt;
  }
  if (target == kImageBmp) {
    if (const auto* dib = block(Fmt::CF_DIBV5)) return codec::bmp_file_from_dib(*dib);
    return std::nullopt;
  }
  if (target == kUriList) {
    auto uris = uri_lines(blocks, "\r\n");
    // Here the last URI ends with a line break too, unlike in the copied-files form below.
    if (uris) *uris += "\r\n";
    return uris;
  }
  if (target == kGnomeCopiedFiles) {
    auto uris = uri_lines(blocks, "\n");
    if (!uris) return std::nullopt;
    // A missing effect compares unequal and so means copy, as does any value other than exactly 2.
    // Two files being moved give "cut", then each URI on its own line, with no break after the
    // last.
    const bool move = drop_effect_of(blocks) == kDropEffectMove;
    return std::string(move ? "cut" : "copy") + "\n" + *uris;
  }
  return std::nullopt;
}

// Errs on the side of secrecy: only a hint that was read and says something other than "secret"
// gives false.
bool hint_marks_secret(const Block& value) {
  // A hint that could not be read, for instance because it was too large, still counts as one.
  if (!value) return true;
  // Listed, and nothing given: the owner means the hint all the same.
  if (!*value) return true;
  std::string_view text = **value;
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // "secret" followed by a line feed and a NUL is trimmed to a match, while "public" gives false.
  // The comparison is exact, case included.
  return text.empty() || text == "secret";
}

}  // namespace marlovent::platform
