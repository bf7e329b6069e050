#pragma once

// Removing and measuring the image files that no row names any more. Only
// managed image file names are ever considered; links and folders are never
// removed; one file that cannot be removed does not stop the others.
//
// A new image file is written and its row upserted under one hold of the
// store's mutex (save_image), so a removal is safe from deleting a file that
// is about to be referenced only when the referenced set is read and the
// files are removed under the same hold: delete_unreferenced_item_images
// does both on the caller's locked connection. Code that lists a folder
// outside the lock lists first, then takes the lock and passes the listed
// names to delete_unreferenced_item_images.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::images {

using ReferencedNames = std::unordered_set<std::string>;

struct ImageFileCleanupResult {
  std::uint64_t deleted_files = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t failed_files = 0;

  ImageFileCleanupResult& operator+=(const ImageFileCleanupResult& other);
  friend bool operator==(const ImageFileCleanupResult&, const ImageFileCleanupResult&) = default;
};

constexpr auto describe(const ImageFileCleanupResult*) {
  return core::record(
      "ImageFileCleanupResult",
      core::field("deletedFiles", &ImageFileCleanupResult::deleted_files),
      core::field("freedBytes", &ImageFileCleanupResult::freed_bytes),
      core::field("failedFiles", &ImageFileCleanupResult::failed_files));
}
// {"deletedFiles", "freedBytes", "failedFiles"}.
core::Json to_json_value(const ImageFileCleanupResult& result);

struct ManagedImageUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t unused_files = 0;
  std::uint64_t unused_bytes = 0;
  friend bool operator==(const ManagedImageUsage&, const ManagedImageUsage&) = default;
};

// Managed-named regular files directly in the folder, in directory order.
// A missing folder gives []; a folder or entry that cannot be read Io.
storage::RepositoryResult<std::vector<std::string>> list_managed_image_files(const std::filesystem::path& folder);

// Distinct non-NULL image_file_name of clipboard_items; caller holds the lock.
storage::RepositoryResult<ReferencedNames> list_history_image_file_names(storage::Connection& connection);
// Distinct non-NULL image_file_name of collection_items; caller holds the lock.
storage::RepositoryResult<ReferencedNames> list_collection_image_file_names(storage::Connection& connection);
// list_history_image_file_names under the store's mutex (Lock when poisoned).
storage::RepositoryResult<ReferencedNames> referenced_history_image_names(storage::ClipboardRepository& repository);

// Removes only the thumbnail of an unreferenced name.
ImageFileCleanupResult remove_thumbnail_unless_referenced(const std::filesystem::path& images_dir,
                                                          const ReferencedNames& referenced, std::string_view name);
// The same step, under the name the store's callers know it by.
ImageFileCleanupResult remove_unreferenced_thumbnail(const std::filesystem::path& images_dir,
                                                     const ReferencedNames& referenced, std::string_view name);
// Thumbnail first, then the image file itself.
ImageFileCleanupResult remove_image_unless_referenced(const std::filesystem::path& images_dir,
                                                      const ReferencedNames& referenced, std::string_view name);
// Each distinct candidate not in the set; never fails as a whole.
ImageFileCleanupResult delete_image_files_unless_referenced(const std::filesystem::path& images_dir,
                                                            const std::vector<std::string>& candidates,
                                                            const ReferencedNames& referenced);

// Reads the history set on the caller's locked connection, then removes the
// unreferenced candidates while the caller still holds the lock. A failed
// read removes nothing.
storage::RepositoryResult<ImageFileCleanupResult> delete_unreferenced_item_images(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::vector<std::string>& candidates);
// The same against collection_items in the collection images folder.
storage::RepositoryResult<ImageFileCleanupResult> remove_unreferenced_collection_images(
    storage::Connection& connection, const std::filesystem::path& collection_images_dir,
    const std::vector<std::string>& candidates);

struct ImageScanAccumulators {
  std::uint64_t scanned_files = 0;
  std::uint64_t failed_files = 0;
  ManagedImageUsage usage;
};
storage::RepositoryResult<void> scan_image_directory(const std::filesystem::path& folder,
                                                     const ReferencedNames& referenced,
                                                     ImageScanAccumulators& accumulators);
// The images folder and its "thumbs" subfolder against the history set.
storage::RepositoryResult<ManagedImageUsage> managed_image_usage(const std::filesystem::path& images_dir,
                                                                 const ReferencedNames& referenced);

}  // namespace marlovent::images
