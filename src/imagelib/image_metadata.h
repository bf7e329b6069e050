#pragma once

// The search metadata a user gives a library image (title, note, tags) and
// the generated set (title, summary, tags), saved whole, and the deletes of
// one image's or every image's index data.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "imagelib/image_search_item.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::imagelib {

inline constexpr std::size_t IMAGE_NOTE_MAX_CHARS = 1000;

struct SaveImageSearchMetadataRequest {
  std::string source_type{};
  std::int64_t item_id = 0;
  std::optional<std::string> manual_title{};
  std::optional<std::string> manual_note{};
  std::vector<std::string> manual_tags{};
  std::optional<std::string> ai_title{};
  std::optional<std::string> ai_summary{};
  std::vector<std::string> ai_tags{};
};

// The object form of the request (the reader also takes its array form).
constexpr auto describe(const SaveImageSearchMetadataRequest*) {
  return core::record(
      "SaveImageSearchMetadataRequest",
      core::field("sourceType", &SaveImageSearchMetadataRequest::source_type),
      core::field("itemId", &SaveImageSearchMetadataRequest::item_id),
      core::field("manualTitle", &SaveImageSearchMetadataRequest::manual_title),
      core::field("manualNote", &SaveImageSearchMetadataRequest::manual_note),
      core::field("manualTags", &SaveImageSearchMetadataRequest::manual_tags),
      core::field("aiTitle", &SaveImageSearchMetadataRequest::ai_title),
      core::field("aiSummary", &SaveImageSearchMetadataRequest::ai_summary),
      core::field("aiTags", &SaveImageSearchMetadataRequest::ai_tags));
}

struct ImageSearchMetadataDeleteResult {
  bool deleted = false;
};

constexpr auto describe(const ImageSearchMetadataDeleteResult*) {
  return core::record(
      "ImageSearchMetadataDeleteResult",
      core::field("deleted", &ImageSearchMetadataDeleteResult::deleted));
}
core::Json to_json_value(const ImageSearchMetadataDeleteResult& result);

struct ImageSearchMetadataClearResult {
  std::uint64_t deleted_rows = 0;
};

constexpr auto describe(const ImageSearchMetadataClearResult*) {
  return core::record(
      "ImageSearchMetadataClearResult",
      core::field("deletedRows", &ImageSearchMetadataClearResult::deleted_rows));
}
core::Json to_json_value(const ImageSearchMetadataClearResult& result);

// NotFound for a missing image; none when it is stored but not listed.
storage::RepositoryResult<std::optional<ImageSearchItem>> upsert_image_search_metadata(
    storage::ClipboardRepository& repository, const SaveImageSearchMetadataRequest& request);
// The command's body: the image, "画像が見つかりませんでした", or the history text.
core::Expected<ImageSearchItem, std::string> save_image_search_metadata(
    storage::ClipboardRepository& repository, const SaveImageSearchMetadataRequest& request);

// Whether an index row was deleted; a history image's OCR columns are cleared.
storage::RepositoryResult<bool> delete_image_search_metadata(storage::ClipboardRepository& repository,
                                                             std::string_view source_type, std::int64_t item_id);
// The number of index rows deleted; every history image's OCR columns cleared.
storage::RepositoryResult<std::uint64_t> delete_all_image_search_metadata(storage::ClipboardRepository& repository);

}  // namespace marlovent::imagelib

template <>
struct marlovent::core::JsonDecode<marlovent::imagelib::SaveImageSearchMetadataRequest> {
  static std::string word() { return "SaveImageSearchMetadataRequest"; }
  static core::Expected<imagelib::SaveImageSearchMetadataRequest, DecodeError> decode(const Json& value);
};
