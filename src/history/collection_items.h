#pragma once

// Items saved on boards: copies of history items with a title, a note and
// tags of their own, which outlive the history item they came from. Every
// operation holds the store's mutex from its first statement to its last.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_fields.h"
#include "history/delete_result.h"
#include "history/item_records.h"
#include "history/payloads.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

inline constexpr std::int64_t COLLECTION_ITEM_LIST_LIMIT = 500;

struct CollectionItem {
  std::int64_t id = 0;
  std::int64_t board_id = 0;
  std::string board_name;
  ClipboardItemKind item_kind = ClipboardItemKind::text;
  std::string title;
  std::string note;
  std::vector<std::string> tags;
  std::string content;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_used_at;
  std::int64_t use_count = 0;
  std::optional<std::string> image_file_path;
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
  std::optional<std::int64_t> image_byte_size;
  std::vector<HistoryFileItem> file_items;
  bool rich_text_has_html = false;
  bool rich_text_has_rtf = false;
};
constexpr auto describe(const CollectionItem*) {
  return core::record("CollectionItem",
                      core::field("id", &CollectionItem::id),
                      core::field("boardId", &CollectionItem::board_id),
                      core::field("boardName", &CollectionItem::board_name),
                      core::field("itemKind", &CollectionItem::item_kind),
                      core::field("title", &CollectionItem::title),
                      core::field("note", &CollectionItem::note),
                      core::field("tags", &CollectionItem::tags),
                      core::field("content", &CollectionItem::content),
                      core::field("createdAt", &CollectionItem::created_at),
                      core::field("updatedAt", &CollectionItem::updated_at),
                      core::field("lastUsedAt", &CollectionItem::last_used_at),
                      core::field("useCount", &CollectionItem::use_count),
                      core::field("imageFilePath", &CollectionItem::image_file_path),
                      core::field("imageWidth", &CollectionItem::image_width),
                      core::field("imageHeight", &CollectionItem::image_height),
                      core::field("imageByteSize", &CollectionItem::image_byte_size),
                      core::field("fileItems", &CollectionItem::file_items),
                      core::field("richTextHasHtml", &CollectionItem::rich_text_has_html),
                      core::field("richTextHasRtf", &CollectionItem::rich_text_has_rtf));
}
core::Json to_json_value(const CollectionItem& item);

// Inner reads on the locked connection. The row is the item query's, and
// the image path is built only for a managed image file name.
storage::RepositoryResult<CollectionItem> map_board_item_row(const storage::Statement& row,
                                                             const std::filesystem::path& collection_images_dir);
storage::RepositoryResult<std::vector<HistoryFileItem>> read_board_item_files(storage::Connection& connection,
                                                                              std::int64_t item_id);
storage::RepositoryResult<std::optional<CollectionItem>> read_board_item(
    storage::Connection& connection, const std::filesystem::path& collection_images_dir, std::int64_t item_id);
storage::RepositoryResult<std::optional<CollectionItem>> find_board_item(
    storage::Connection& connection, const std::filesystem::path& collection_images_dir, std::int64_t board_id,
    std::string_view content_hash);

// At most 500, used ones first (latest use first), then by last update,
// then by id, larger first. The query matches title, note, tags or content
// as a LIKE pattern ("%" and "_" keep their meaning), ASCII case folded.
storage::RepositoryResult<std::vector<CollectionItem>> list_board_items(storage::ClipboardRepository& repository,
                                                                        std::optional<std::int64_t> board_id,
                                                                        std::string_view query);
// NotFound when the board or the item does not exist; the same content on
// the target board already is a Database error (UNIQUE).
storage::RepositoryResult<std::optional<CollectionItem>> update_board_item_metadata(
    storage::ClipboardRepository& repository, std::int64_t item_id, std::int64_t board_id, std::string_view title,
    std::string_view note, const std::vector<std::string>& tags);
// Whether a row went; its image copy goes too unless another saved item
// holds the same file.
storage::RepositoryResult<bool> delete_board_item(storage::ClipboardRepository& repository, std::int64_t item_id);
storage::RepositoryResult<std::optional<CollectionItem>> record_board_item_use(storage::ClipboardRepository& repository,
                                                                               std::int64_t item_id);
// What copy and paste put on the clipboard; none when no item has the id.
storage::RepositoryResult<std::optional<ClipboardPayload>> read_board_item_payload(
    storage::ClipboardRepository& repository, std::int64_t item_id);

// The store side of copying or pasting a saved item: reads its payload,
// hands it to `write` (which answers a failure message, or none once the
// clipboard work succeeded), then counts the use and answers the item read
// again. The store is not held while `write` runs.
core::Expected<CollectionItem, std::string> output_collection_item(
    storage::ClipboardRepository& repository, std::int64_t item_id,
    const std::function<std::optional<std::string>(const ClipboardPayload&)>& write);

// Command bodies.
core::Expected<std::vector<CollectionItem>, std::string> list_collection_items(storage::ClipboardRepository& repository,
                                                                              std::optional<std::int64_t> board_id,
                                                                              const std::string& query);
core::Expected<CollectionItem, std::string> update_collection_item_metadata(storage::ClipboardRepository& repository,
                                                                           std::int64_t id, std::int64_t board_id,
                                                                           const std::string& title,
                                                                           const std::string& note,
                                                                           const std::vector<std::string>& tags);
core::Expected<DeleteResult, std::string> delete_collection_item(storage::ClipboardRepository& repository,
                                                                std::int64_t id);

}  // namespace marlovent::history
