#pragma once

// The text rules of saved items, shared by saving onto a board and editing
// a saved item: title, note, tags and the title an item gets by default.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/item_records.h"
#include "storage/clipboard_repository_error.h"

namespace marlovent::history {

inline constexpr std::size_t COLLECTION_TITLE_MAX_CHARS = 120;
inline constexpr std::size_t COLLECTION_NOTE_MAX_CHARS = 1000;
inline constexpr std::size_t COLLECTION_TAG_MAX_CHARS = 32;
inline constexpr std::size_t COLLECTION_TAG_MAX_COUNT = 12;
inline constexpr std::string_view COLLECTION_FALLBACK_TITLE = "Collection item";

// White space collapsed, first 120 characters; none when blank.
std::optional<std::string> normalize_collection_title(std::string_view title);
// Trimmed of Unicode white space at both ends, first 1000 characters.
std::string normalize_collection_note(std::string_view note);
// "#" stripped at both ends, white space collapsed, blanks dropped, cut to
// 32 characters, repeats (by lower-cased form) dropped, at most 12 kept, in
// order and in their own letter case.
std::vector<std::string> normalize_collection_tags(const std::vector<std::string>& tags);
// The tags as a compact JSON array ("[]" when empty); Json error when a tag
// is not valid UTF-8.
storage::RepositoryResult<std::string> collection_tags_json(const std::vector<std::string>& tags);

// "Image"; a file list's first file name (120 characters) or "Files"; a
// text's first non-empty line (120 characters) or none.
std::optional<std::string> default_collection_item_title(ClipboardItemKind kind, std::string_view content,
                                                         const std::vector<HistoryFileItem>& file_items);
// The title rule, then the default, then "Collection item".
std::string collection_item_title(std::string_view title, ClipboardItemKind kind, std::string_view content,
                                  const std::vector<HistoryFileItem>& file_items);

}  // namespace marlovent::history
