#pragma once

// Removing what the store accumulates: file-list items whose files are
// gone, image files and thumbnails no history row names, and the temporary
// copies of drags. Every removal of an image file happens while the store's
// mutex is held and after the still-referenced names were read under the
// same hold, so a file an image save has just written (under its own hold)
// is never taken for waste.

#include <cstdint>
#include "core/expected.h"
#include <string>
#include <vector>

#include "core/json.h"
#include "images/image_cleanup.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::history {

inline constexpr std::size_t BROKEN_FILE_ITEM_DELETE_CHUNK = 500;

struct StorageCleanupPreview {
  std::uint64_t broken_file_history_items = 0;
  std::uint64_t missing_file_paths = 0;
  std::uint64_t unused_image_files = 0;
  std::uint64_t unused_image_bytes = 0;
  std::uint64_t drag_temp_files = 0;
  std::uint64_t drag_temp_bytes = 0;
  friend bool operator==(const StorageCleanupPreview&, const StorageCleanupPreview&) = default;
};

constexpr auto describe(const StorageCleanupPreview*) {
  return core::record(
      "StorageCleanupPreview",
      core::field("brokenFileHistoryItems", &StorageCleanupPreview::broken_file_history_items),
      core::field("missingFilePaths", &StorageCleanupPreview::missing_file_paths),
      core::field("unusedImageFiles", &StorageCleanupPreview::unused_image_files),
      core::field("unusedImageBytes", &StorageCleanupPreview::unused_image_bytes),
      core::field("dragTempFiles", &StorageCleanupPreview::drag_temp_files),
      core::field("dragTempBytes", &StorageCleanupPreview::drag_temp_bytes));
}
core::Json to_json_value(const StorageCleanupPreview& preview);

struct StorageCleanupResult {
  std::uint64_t deleted_file_history_items = 0;
  std::uint64_t deleted_file_history_paths = 0;
  std::uint64_t deleted_image_files = 0;
  std::uint64_t deleted_drag_temp_files = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t failed_image_files = 0;
  std::uint64_t failed_drag_temp_files = 0;
  friend bool operator==(const StorageCleanupResult&, const StorageCleanupResult&) = default;
};

constexpr auto describe(const StorageCleanupResult*) {
  return core::record(
      "StorageCleanupResult",
      core::field("deletedFileHistoryItems", &StorageCleanupResult::deleted_file_history_items),
      core::field("deletedFileHistoryPaths", &StorageCleanupResult::deleted_file_history_paths),
      core::field("deletedImageFiles", &StorageCleanupResult::deleted_image_files),
      core::field("deletedDragTempFiles", &StorageCleanupResult::deleted_drag_temp_files),
      core::field("freedBytes", &StorageCleanupResult::freed_bytes),
      core::field("failedImageFiles", &StorageCleanupResult::failed_image_files),
      core::field("failedDragTempFiles", &StorageCleanupResult::failed_drag_temp_files));
}
core::Json to_json_value(const StorageCleanupResult& result);

struct BrokenFileItems {
  std::vector<std::int64_t> ids;  // in query order
  std::uint64_t missing_paths = 0;
};

// File items without file rows or with a row marked missing; the caller
// holds the lock.
storage::RepositoryResult<BrokenFileItems> find_broken_file_items(storage::Connection& connection);

// Once rows are committed the answer is a success: a folder that cannot be
// listed afterwards counts one failed file of its kind.
storage::RepositoryResult<StorageCleanupResult> run_storage_cleanup(storage::ClipboardRepository& repository);
// Deletes nothing, but stores the refreshed existence of file rows.
storage::RepositoryResult<StorageCleanupPreview> preview_storage_cleanup_counts(
    storage::ClipboardRepository& repository);
// Image files and then thumbnails that no history row names; a thumbs
// folder that cannot be listed adds one failure and removes no thumbnail.
storage::RepositoryResult<images::ImageFileCleanupResult> delete_unused_image_files(
    storage::ClipboardRepository& repository);
// Removes the temporary files that killed image saves left in the image
// folders (writers gone); start-up runs it before any save of its own.
void remove_leftover_temp_files_at_startup(storage::ClipboardRepository& repository);
// Empties the drag temp folder; start-up ignores the error.
storage::RepositoryResult<void> cleanup_drag_temp_files_at_startup(storage::ClipboardRepository& repository);

core::Expected<StorageCleanupResult, std::string> cleanup_storage(storage::ClipboardRepository& repository);
core::Expected<StorageCleanupPreview, std::string> preview_storage_cleanup(storage::ClipboardRepository& repository);
core::Expected<images::ImageFileCleanupResult, std::string> cleanup_unused_image_files(
    storage::ClipboardRepository& repository);

}  // namespace marlovent::history
