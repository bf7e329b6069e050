#pragma once

// Copies of image items handed to other applications by a drag, under a
// readable name in a folder of their own (never the managed file itself).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "images/image_cleanup.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::images {

inline constexpr std::string_view DRAG_TEMP_FILE_PREFIX = "marlovent-image-";
inline constexpr std::chrono::seconds DRAG_TEMP_MAX_AGE{86'400};

// "marlovent-image-" + one or more ASCII digits + ".png", nothing else.
bool is_drag_temp_file_name(std::string_view name);
// "marlovent-image-" + id + ".png".
std::string drag_temp_file_name(std::int64_t item_id);

// Removes the drag temp files directly in the folder: all of them without a
// maximum age, else those last modified at least that long before now
// (`now` is the wall time the age is measured against). A missing folder
// gives zeros; a folder or entry that cannot be read Io.
storage::RepositoryResult<ImageFileCleanupResult> cleanup_drag_temp_files(
    const std::filesystem::path& folder, std::optional<std::chrono::seconds> max_age,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

struct DragFileResult {
  std::string path;
  std::string mime_type;
  std::string file_name;
};

constexpr auto describe(const DragFileResult*) {
  return core::record(
      "DragFileResult",
      core::field("path", &DragFileResult::path),
      core::field("mimeType", &DragFileResult::mime_type),
      core::field("fileName", &DragFileResult::file_name));
}
core::Json to_json_value(const DragFileResult& result);

// A copy of an image item's file in the drag temp folder; none for an id
// below 1, a non-image item, an unmanaged name or a missing file.
storage::RepositoryResult<std::optional<DragFileResult>> prepare_drag_image_copy(
    storage::ClipboardRepository& repository, std::int64_t item_id);

}  // namespace marlovent::images
