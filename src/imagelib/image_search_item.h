#pragma once

// The one record in which a library image (a history image or an image
// saved on a board) reaches the user interface, and the two table readings
// that build it. The readings run on the history store's connection while
// the caller holds its mutex.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::imagelib {

inline constexpr std::string_view IMAGE_SOURCE_HISTORY = "history";
inline constexpr std::string_view IMAGE_SOURCE_SAVED = "saved";

struct ImageSearchItem {
  std::int64_t item_id = 0;
  std::optional<std::int64_t> collection_item_id;
  std::string source_type;
  std::string title;
  std::optional<std::string> image_file_path;
  std::optional<std::string> image_thumbnail_file_path;
  std::optional<std::string> copied_at;
  std::optional<std::string> saved_at;
  std::optional<std::string> source_app_label;
  std::optional<std::string> source_app_key;
  bool source_app_private = false;
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
  std::optional<std::int64_t> image_byte_size;
  std::optional<std::string> ocr_text;
  std::optional<std::string> manual_title;
  std::optional<std::string> manual_note;
  std::vector<std::string> manual_tags;
  std::optional<std::string> ai_title;
  std::optional<std::string> ai_summary;
  std::vector<std::string> ai_tags;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> indexed_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> match_reason;
};

constexpr auto describe(const ImageSearchItem*) {
  return core::record(
      "ImageSearchItem",
      core::field("itemId", &ImageSearchItem::item_id),
      core::field("collectionItemId", &ImageSearchItem::collection_item_id),
      core::field("sourceType", &ImageSearchItem::source_type),
      core::field("title", &ImageSearchItem::title),
      core::field("imageFilePath", &ImageSearchItem::image_file_path),
      core::field("imageThumbnailFilePath", &ImageSearchItem::image_thumbnail_file_path),
      core::field("copiedAt", &ImageSearchItem::copied_at),
      core::field("savedAt", &ImageSearchItem::saved_at),
      core::field("sourceAppLabel", &ImageSearchItem::source_app_label),
      core::field("sourceAppKey", &ImageSearchItem::source_app_key),
      core::field("sourceAppPrivate", &ImageSearchItem::source_app_private),
      core::field("imageWidth", &ImageSearchItem::image_width),
      core::field("imageHeight", &ImageSearchItem::image_height),
      core::field("imageByteSize", &ImageSearchItem::image_byte_size),
      core::field("ocrText", &ImageSearchItem::ocr_text),
      core::field("manualTitle", &ImageSearchItem::manual_title),
      core::field("manualNote", &ImageSearchItem::manual_note),
      core::field("manualTags", &ImageSearchItem::manual_tags),
      core::field("aiTitle", &ImageSearchItem::ai_title),
      core::field("aiSummary", &ImageSearchItem::ai_summary),
      core::field("aiTags", &ImageSearchItem::ai_tags),
      core::field("status", &ImageSearchItem::status),
      core::field("error", &ImageSearchItem::error),
      core::field("indexedAt", &ImageSearchItem::indexed_at),
      core::field("updatedAt", &ImageSearchItem::updated_at),
      core::field("matchReason", &ImageSearchItem::match_reason));
}

core::Json to_json_value(const ImageSearchItem& item);

// A record with the hash of its image's own bytes, which the listing uses to
// hide a history image that is also saved on a board. The rows' content
// hashes cannot serve: a board item's covers its kind and parts as well
// ("collection:image:..."), a history item's only the picture ("image:...").
struct ImageSearchRow {
  ImageSearchItem item;
  std::optional<std::string> image_hash;
};

// The lower-case hex digest that names a managed image file; none for any
// other name. A history image and each board copy of it share the name.
std::optional<std::string> image_hash_of_file_name(const std::optional<std::string>& file_name);

inline constexpr std::size_t IMAGE_TITLE_MAX_CHARS = 120;

// The first candidate that is not blank after collapsing its whitespace,
// cut to 120 characters; else `fallback`.
std::string image_search_display_title(const std::optional<std::string>& first,
                                       const std::optional<std::string>& second, std::string_view fallback);
std::string default_image_search_status();
// "saved" for " Saved " and the like; "history" for everything else.
std::string_view normalize_image_source_type(std::string_view source_type);

// NotFound unless a row of the source's table has the id and is an image.
storage::RepositoryResult<void> ensure_image_item_exists(storage::Connection& connection,
                                                         std::string_view source_type, std::int64_t item_id);

// The newest `limit` images of each table, in the listing's statement order.
storage::RepositoryResult<std::vector<ImageSearchRow>> read_history_image_rows(
    storage::Connection& connection, const std::filesystem::path& images_dir, std::int64_t limit);
storage::RepositoryResult<std::vector<ImageSearchRow>> read_saved_image_rows(
    storage::Connection& connection, const std::filesystem::path& collection_images_dir, std::int64_t limit);

}  // namespace marlovent::imagelib
