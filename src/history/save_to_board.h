#pragma once

// Saving a history item onto a board: everything the saved item needs is
// copied out of the history (text, parts, file list, the image file), so it
// stays whole when the history item is pruned. The same content saved on
// the same board again updates the one item in place.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/collection_items.h"
#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// The parts a saved item's content hash covers; the parts of other kinds
// are ignored.
struct CollectionHashInput {
  ClipboardItemKind kind = ClipboardItemKind::text;
  std::string_view content;
  std::optional<std::string_view> image_file_name;           // images
  std::optional<std::string_view> html;                      // rich text
  std::optional<std::string_view> rtf;                       // rich text
  const std::vector<HistoryFileItem>* file_items = nullptr;  // file lists
};

// "collection:" + kind + ":" + SHA-256 of kind, NUL, content, NUL, image
// name, NUL, HTML, NUL, RTF, then NUL + path + NUL + position per file.
std::string collection_item_content_hash(const CollectionHashInput& input);

// NotFound when the board or history item does not exist, or an image item
// has no managed file name or no file. The image copy is written under a
// temporary name and moved into place; a copy this call made is removed
// again when the transaction fails.
storage::RepositoryResult<std::optional<CollectionItem>> save_history_item_to_board(
    storage::ClipboardRepository& repository, std::int64_t history_item_id, std::int64_t board_id,
    std::string_view title, std::string_view note, const std::vector<std::string>& tags);

core::Expected<CollectionItem, std::string> save_history_item_to_collection(
    storage::ClipboardRepository& repository, std::int64_t history_item_id, std::int64_t board_id,
    const std::string& title, const std::string& note, const std::vector<std::string>& tags);

}  // namespace marlovent::history
