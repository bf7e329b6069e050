#pragma once

// A proposed title, summary and tags for one library image, built from what
// the library already knows about it (manual data, application, recognised
// text or note, size), without any model and without sending anything.
// Nothing is stored.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "imagelib/image_search_item.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::imagelib {

inline constexpr const char* LOCAL_METADATA_DRAFT_VERSION = "local-metadata-draft-v1";

struct ImageSearchAiDraft {
  std::string title;
  std::string summary;
  std::vector<std::string> tags;
  std::string model_version = LOCAL_METADATA_DRAFT_VERSION;
  bool external_sending = false;
};

constexpr auto describe(const ImageSearchAiDraft*) {
  return core::record(
      "ImageSearchAiDraft",
      core::field("title", &ImageSearchAiDraft::title),
      core::field("summary", &ImageSearchAiDraft::summary),
      core::field("tags", &ImageSearchAiDraft::tags),
      core::field("modelVersion", &ImageSearchAiDraft::model_version),
      core::field("externalSending", &ImageSearchAiDraft::external_sending));
}
core::Json to_json_value(const ImageSearchAiDraft& draft);

// The draft of one record (pure).
ImageSearchAiDraft draft_for_image(const ImageSearchItem& image);

// None when the image is not among the listed ones.
storage::RepositoryResult<std::optional<ImageSearchAiDraft>> build_local_image_metadata_draft(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id);
// The command's body.
core::Expected<ImageSearchAiDraft, std::string> generate_image_search_ai_draft(
    storage::ClipboardRepository& repository, const std::string& source_type, std::int64_t item_id);

}  // namespace marlovent::imagelib
