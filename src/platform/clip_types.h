#pragma once

// How the clipboard formats of the program (Windows blocks) map onto the
// types other programs name their clipboard data by, both ways: X selection
// targets and Wayland MIME types, which are mostly the same names. Pure
// functions; the desktop traffic is in each backend.
//
//   CF_UNICODETEXT       UTF8_STRING, text/plain;charset=utf-8; read also
//                        from the targets of older programs: COMPOUND_TEXT,
//                        TEXT, STRING (ISO 8859-1) and a bare text/plain
//   HTMLFormat           text/html (raw HTML; a CF_HTML block is served from
//                        its StartHTML offset)
//   RichTextFormat       text/rtf, application/rtf
//   PNG                  image/png
//   CF_DIBV5             image/bmp (the block behind a BITMAPFILEHEADER)
//   CF_HDROP             x-special/gnome-copied-files, text/uri-list (local
//                        file:// URIs only)
//   PreferredDropEffect  the first line of x-special/gnome-copied-files
//                        ("copy" 1, "cut" 2)

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"

namespace marlovent::platform {

inline constexpr std::string_view kUtf8String = "UTF8_STRING";
inline constexpr std::string_view kTextPlainUtf8 = "text/plain;charset=utf-8";
inline constexpr std::string_view kTextPlainUtf8Upper = "text/plain;charset=UTF-8";
inline constexpr std::string_view kCompoundText = "COMPOUND_TEXT";
inline constexpr std::string_view kText = "TEXT";
inline constexpr std::string_view kString = "STRING";
inline constexpr std::string_view kTextPlain = "text/plain";
inline constexpr std::string_view kTextHtml = "text/html";
inline constexpr std::string_view kTextRtf = "text/rtf";
inline constexpr std::string_view kApplicationRtf = "application/rtf";
inline constexpr std::string_view kImagePng = "image/png";
inline constexpr std::string_view kImageBmp = "image/bmp";
inline constexpr std::string_view kUriList = "text/uri-list";
inline constexpr std::string_view kGnomeCopiedFiles = "x-special/gnome-copied-files";

// The type beside a copy by which a password manager asks clipboard
// managers to keep it nowhere; its data is "secret". Never a format we
// store or serve.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";
// The most of the hint's data worth reading.
inline constexpr std::size_t kPasswordManagerHintMaxBytes = 64;
// Whether the hint's data, as its read answered, marks the copy as a
// secret: "secret" (around blanks or a NUL), and also a hint that is empty
// or cannot be read, since the owner named it.
bool hint_marks_secret(const Block& value);

// The targets a format is read from, in order of preference.
std::vector<std::string_view> read_targets(Fmt format);

// The format is among the offered types. A uri-list alone counts as a file
// list only when it names a local file (`local_files`).
bool format_offered(const std::vector<std::string>& types, bool local_files, Fmt format);

// The block of `format` from the data of `target` (for TEXT: the type the
// owner answered with); none when the data
// does not give one (no local file, no bitmap header, ...).
std::optional<std::string> block_from_target(Fmt format, std::string_view target, std::string_view data);

// What we serve while we own the selection: every target our blocks give,
// with its data, computed on request.
std::vector<std::string> served_targets(const std::map<Fmt, std::string>& blocks);
std::optional<std::string> served_data(const std::map<Fmt, std::string>& blocks, std::string_view target);

// The most data of a type that can still give a block within `cap` once
// translated; a transfer that grows past it is cut off, so an oversized
// copy costs no more than the cap to refuse.
std::size_t transfer_limit(Fmt format, std::size_t cap);
// A translated block as a read answers it: empty is absent, over the cap
// TooLarge.
Block apply_cap(std::optional<std::string> block, std::size_t cap);

// Local paths of a uri-list ("#" lines are comments; lines end in LF or CRLF,
// the list may end in a NUL); other URIs skipped.
std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view text);
// "file://" and the percent-encoded path.
std::string file_uri(const std::filesystem::path& path);

}  // namespace marlovent::platform
