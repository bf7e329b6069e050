#pragma once

// The clipboard formats we read and write with the clipboard functions
// directly: file lists, the two rich formats with their plain text, and the
// plain text derived from an HTML block. Every reader and writer opens the
// clipboard itself, once, and closes it on every path; none retries when
// another program holds it.

#include <cstddef>
#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/clipboard_blocks.h"
#include "history/rich_text_payload.h"
#include "platform/clipboard.h"

namespace marlovent::clipboard {

inline constexpr std::size_t RICH_TEXT_FORMAT_MAX_BYTES = 2'097'152;
inline constexpr std::size_t UNICODE_TEXT_READ_MAX_BYTES = 100'002;
// A file list larger than this is not a list a person copied.
inline constexpr std::size_t FILE_LIST_READ_MAX_BYTES = 64 * 1024 * 1024;

using history::RichTextClipboardContent;
using codec::file_list_block;
using codec::parse_cf_html_offset;
using codec::parse_file_list_block;

// --- text functions, independent of the clipboard --------------------------

// `text` unchanged when present; else the HTML's fragment (or its document)
// with a few entities decoded, <br> and the tags of blocks (paragraphs,
// list items, table rows, headings, ...) turned into line breaks, other tags
// into spaces, and white space collapsed within each line. None without
// HTML.
std::optional<std::string> html_to_plain_text(const std::optional<std::string>& text,
                                              const std::optional<std::string>& html);

// The visible characters of an RTF document: its groups of fonts, colours,
// styles and other destinations left out, \uN and \'hh (as Latin-1)
// decoded, paragraph, line and tab marks as white space.
std::string rtf_visible_text(std::string_view rtf);

// Whether the HTML's or the RTF's visible text holds `text` (white space
// runs counted as one space): the rich parts show the same content as the
// plain text, as a spreadsheet's cells do, rather than a picture's caption
// or address beside it. False for blank `text` and without either part.
bool rich_parts_show_text(std::string_view text, const std::optional<std::string>& html,
                          const std::optional<std::string>& rtf);

// --- building blocks, used while the clipboard is open ---------------------

platform::Block read_clipboard_format_block(platform::ClipHandle& handle, platform::Fmt format, std::size_t cap);
// The block with cap 2 MiB, trailing NULs cut, as UTF-8 with replacement;
// a block of NULs only is absent.
core::Expected<std::optional<std::string>, platform::ClipError> read_clipboard_text_format(
    platform::ClipHandle& handle, platform::Fmt format);
bool set_clipboard_format_block(platform::ClipHandle& handle, platform::Fmt format, std::string bytes);


// --- readers -----------------------------------------------------------------

// nullopt: CF_HDROP is not on the clipboard.
core::Expected<std::optional<std::vector<std::filesystem::path>>, platform::ClipError> read_clipboard_file_list(
    platform::Clipboard& clipboard);

// None also on every failure, and when the plain text would be blank.
std::optional<RichTextClipboardContent> read_rich_text_clipboard(platform::Clipboard& clipboard);

// --- writers (each replaces the clipboard's whole content) ------------------

enum class FileListWriteError { Empty, Clipboard };
core::Expected<void, FileListWriteError> write_clipboard_file_list(platform::Clipboard& clipboard,
                                                                  const std::vector<std::filesystem::path>& paths);

// A stop after the plain text keeps what was already written.
bool write_rich_text_clipboard(platform::Clipboard& clipboard, std::string_view text,
                               const std::optional<std::string>& html, const std::optional<std::string>& rtf);

enum class ExistingPathsError { Empty, Missing };
// The paths unchanged when the metadata of every one can be read.
core::Expected<std::vector<std::filesystem::path>, ExistingPathsError> collect_existing_file_paths(
    const std::vector<std::filesystem::path>& paths);

// false: the rich formats were refused.
bool set_rich_text_clipboard_payload(platform::Clipboard& clipboard, std::string_view text,
                                     const std::optional<std::string>& html, const std::optional<std::string>& rtf);

enum class FileListPayloadError { FilesMissing, FileListRefused };
core::Expected<void, FileListPayloadError> set_file_list_clipboard_payload(
    platform::Clipboard& clipboard, const std::vector<std::filesystem::path>& paths);

}  // namespace marlovent::clipboard
