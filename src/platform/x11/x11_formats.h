#pragma once

// How the clipboard formats of the program (Windows blocks) map onto X
// selection targets, both ways. Pure functions; the X traffic is elsewhere.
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

namespace marlovent::platform::x11 {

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

// The targets a format is read from, in order of preference.
std::vector<std::string_view> read_targets(Fmt format);

// The block of `format` from the data of `target` (for TEXT: the type the
// owner answered with); none when the data
// does not give one (no local file, no bitmap header, ...).
std::optional<std::string> block_from_target(Fmt format, std::string_view target, std::string_view data);

// What we serve while we own the selection: every target our blocks give,
// with its data, computed on request.
std::vector<std::string> served_targets(const std::map<Fmt, std::string>& blocks);
std::optional<std::string> served_data(const std::map<Fmt, std::string>& blocks, std::string_view target);

// Local paths of a uri-list ("#" lines are comments; lines end in LF or CRLF,
// the list may end in a NUL); other URIs skipped.
std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view text);
// "file://" and the percent-encoded path.
std::string file_uri(const std::filesystem::path& path);

}  // namespace marlovent::platform::x11
