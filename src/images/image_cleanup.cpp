/*
 * Finds image files that no database row names, and either deletes them or adds up their sizes. A
 * set of referenced names is read from one table, each candidate is checked against it, and a path
 * is built from the name, which succeeds just for managed names. Deletions end in remove_one_file,
 * whose outcome is expressed as counts that callers sum with +=. Measuring adds both folders into
 * one ImageScanAccumulators. The functions that query the set themselves return a failed query as
 * an error before they touch a file.
 */
#include "images/image_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/perf_log.h"
#include "images/managed_images.h"

namespace marlovent::images {
namespace {

using storage::ClipboardRepositoryError;

// Stops at the largest value instead of wrapping to a small one. The test subtracts first so that
// it cannot overflow itself: with a two below the maximum and b = 5, 5 > 2 holds and the maximum
// is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The one removal step every clean-up shares: a missing file is nothing to
// do, anything that is not a regular file (a folder, a link) is left alone
// and counted as failed.
ImageFileCleanupResult remove_one_file(const std::filesystem::path& path) {
  ImageFileCleanupResult result;
  struct stat info {};
  // lstat looks at the link itself, so a link is refused by the type check below rather than
  // judged by its target. ENOTDIR means a parent in the path is not a folder, so there can be no
  // file here either.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) result.failed_files = 1;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.failed_files = 1;
    return result;
  }
  if (::unlink(path.c_str()) != 0) {
    // Someone else may remove the file between lstat and unlink; that counts neither as deleted
    // nor as failed.
    if (errno != ENOENT) result.failed_files = 1;
    return result;
  }
  result.deleted_files = 1;
  // The size comes from the lstat made before the unlink, as the path can no longer be asked
  // afterwards.
  result.freed_bytes = static_cast<std::uint64_t>(info.st_size);
  return result;
}

// Collects column 0 of every row into a set. An error halfway drops the names read so far: a
// partial set would make images that are still in use look unreferenced, and the callers delete on
// that basis.
storage::RepositoryResult<ReferencedNames> read_name_set(storage::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  ReferencedNames names;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) break;
    auto name = statement->get_text(0);
    if (!name) return storage::database_failure(std::move(name.error()));
    names.insert(std::move(*name));
  }
  return names;
}

// Follows links, so an image folder reached through a link to a folder counts as existing.
bool folder_exists(const std::filesystem::path& folder) {
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

ImageFileCleanupResult& ImageFileCleanupResult::operator+=(const ImageFileCleanupResult& other) {
  deleted_files = saturating_add(deleted_files, other.deleted_files);
  freed_bytes = saturating_add(freed_bytes, other.freed_bytes);
  failed_files = saturating_add(failed_files, other.failed_files);
  return *this;
}

core::Json to_json_value(const ImageFileCleanupResult& result) { return core::encode_record(result); }

storage::RepositoryResult<std::vector<std::string>> list_managed_image_files(const std::filesystem::path& folder) {
  if (!folder_exists(folder)) return std::vector<std::string>{};
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::unexpected(ClipboardRepositoryError::io(error));
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(ClipboardRepositoryError::io(error));
    const auto status = it->symlink_status(error);
    if (error) return std::unexpected(ClipboardRepositoryError::io(error));
    // The type was taken without following links, so a link with a managed name is left out of the
    // list.
    if (status.type() != std::filesystem::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (is_managed_image_file_name(name)) names.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop as if the
  // listing were complete. This check is what tells a listing cut short from a full one.
  if (error) return std::unexpected(ClipboardRepositoryError::io(error));
  return names;
}

storage::RepositoryResult<ReferencedNames> list_history_image_file_names(storage::Connection& connection) {
  return read_name_set(connection,
                       "SELECT DISTINCT image_file_name FROM clipboard_items WHERE image_file_name IS NOT NULL");
}

storage::RepositoryResult<ReferencedNames> list_collection_image_file_names(storage::Connection& connection) {
  return read_name_set(connection,
                       "SELECT DISTINCT image_file_name FROM collection_items WHERE image_file_name IS NOT NULL");
}

storage::RepositoryResult<ReferencedNames> referenced_history_image_names(storage::ClipboardRepository& repository) {
  // The guard lasts until the function returns, so the query runs under the lock. The caller gets
  // the set after the lock is released, and rows may have changed by then.
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return list_history_image_file_names(**guard);
}

ImageFileCleanupResult remove_thumbnail_unless_referenced(const std::filesystem::path& images_dir,
                                                          const ReferencedNames& referenced, std::string_view name) {
  // A referenced name gives all zeros, the same result as a thumbnail that does not exist.
  if (referenced.contains(std::string(name))) return {};
  auto path = thumbnail_path(images_dir, name);
  // An unmanaged name has no path, so nothing on disk is touched and it is reported as one failed
  // file.
  if (!path) return ImageFileCleanupResult{0, 0, 1};
  return remove_one_file(*path);
}

ImageFileCleanupResult remove_unreferenced_thumbnail(const std::filesystem::path& images_dir,
                                                     const ReferencedNames& referenced, std::string_view name) {
  return remove_thumbnail_unless_referenced(images_dir, referenced, name);
}

ImageFileCleanupResult remove_image_unless_referenced(const std::filesystem::path& images_dir,
                                                      const ReferencedNames& referenced, std::string_view name) {
  if (referenced.contains(std::string(name))) return {};
  ImageFileCleanupResult result = remove_thumbnail_unless_referenced(images_dir, referenced, name);
  auto path = managed_image_path(images_dir, name);
  // Both steps add to one result. A 300-byte thumbnail and a 5000-byte image give 2 deleted files
  // and 5300 freed bytes; an image without a thumbnail gives 1 and 5000. An unreferenced name that
  // is not managed fails in both steps and counts as 2 failed files.
  result += path ? remove_one_file(*path) : ImageFileCleanupResult{0, 0, 1};
  return result;
}

ImageFileCleanupResult delete_image_files_unless_referenced(const std::filesystem::path& images_dir,
                                                            const std::vector<std::string>& candidates,
                                                            const ReferencedNames& referenced) {
  ImageFileCleanupResult total;
  ReferencedNames handled;
  for (const auto& name : candidates) {
    // insert reports false for a name already seen, so a repeated candidate is tried once and a
    // file that cannot be removed is not counted as failed twice.
    if (!handled.insert(name).second) continue;
    total += remove_image_unless_referenced(images_dir, referenced, name);
  }
  return total;
}

storage::RepositoryResult<ImageFileCleanupResult> delete_unreferenced_item_images(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::vector<std::string>& candidates) {
  // The query sees the table as it stands on this connection. A candidate must therefore have lost
  // its row before this call to be removed, and one that another row still names is kept.
  auto referenced = list_history_image_file_names(connection);
  if (!referenced) return std::unexpected(std::move(referenced.error()));
  return delete_image_files_unless_referenced(images_dir, candidates, *referenced);
}

storage::RepositoryResult<ImageFileCleanupResult> remove_unreferenced_collection_images(
    storage::Connection& connection, const std::filesystem::path& collection_images_dir,
    const std::vector<std::string>& candidates) {
  // Collection images are judged by collection_items alone, so the folder passed in must be the
  // collection one. With the history folder, images that only clipboard_items names would be
  // deleted.
  auto referenced = list_collection_image_file_names(connection);
  if (!referenced) return std::unexpected(std::move(referenced.error()));
  ImageFileCleanupResult total;
  for (const auto& name : candidates) total += remove_image_unless_referenced(collection_images_dir, *referenced, name);
  return total;
}

// Adds the managed files of one folder to the caller's accumulators without resetting them, so
// several folders can be summed by calling it in turn. An entry whose metadata cannot be read is
// counted as failed and the scan goes on, while a folder that cannot be opened is an Io error.
storage::RepositoryResult<void> scan_image_directory(const std::filesystem::path& folder,
                                                     const ReferencedNames& referenced,
                                                     ImageScanAccumulators& accumulators) {
  if (!folder_exists(folder)) return {};
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::unexpected(ClipboardRepositoryError::io(error));
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) {
      // An entry the listing cannot step over ends the scan with what it has.
      accumulators.failed_files = saturating_add(accumulators.failed_files, 1);
      break;
    }
    std::error_code entry_error;
    const auto type = it->symlink_status(entry_error).type();
    if (entry_error) {
      accumulators.failed_files = saturating_add(accumulators.failed_files, 1);
      continue;
    }
    if (type == std::filesystem::file_type::directory || type == std::filesystem::file_type::symlink) continue;
    const std::string name = it->path().filename().string();
    if (!is_managed_image_file_name(name)) continue;
    // Reads the size, and checks the type once more because the entry may have been replaced since
    // the listing looked at it.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) {
      accumulators.failed_files = saturating_add(accumulators.failed_files, 1);
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    accumulators.scanned_files = saturating_add(accumulators.scanned_files, 1);
    accumulators.usage.total_bytes = saturating_add(accumulators.usage.total_bytes, size);
    // A thumbnail has the same file name as its image, so one set serves both folders. An
    // unreferenced 5000-byte image with a 300-byte thumbnail adds 2 unused files and 5300 unused
    // bytes over the two scans.
    if (!referenced.contains(name)) {
      accumulators.usage.unused_files = saturating_add(accumulators.usage.unused_files, 1);
      accumulators.usage.unused_bytes = saturating_add(accumulators.usage.unused_bytes, size);
    }
  }
  return {};
}

storage::RepositoryResult<ManagedImageUsage> managed_image_usage(const std::filesystem::path& images_dir,
                                                                 const ReferencedNames& referenced) {
  const core::PerfSpan span = core::start_perf_span("managed_image_usage");
  if (!folder_exists(images_dir)) {
    core::finish_perf_span(span, {{"scanned_files", "0"}, {"unused_files", "0"}});
    return ManagedImageUsage{};
  }
  ImageScanAccumulators accumulators;
  if (auto scanned = scan_image_directory(images_dir, referenced, accumulators); !scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  // A missing thumbnails folder adds nothing and is no error. An error in either scan discards the
  // totals gathered so far.
  if (auto scanned = scan_image_directory(images_dir / THUMBNAILS_DIR_NAME, referenced, accumulators); !scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  // The number of failed entries goes to the performance log only; the returned usage does not
  // carry it.
  core::finish_perf_span(span, {{"scanned_files", std::to_string(accumulators.scanned_files)},
                                {"unused_files", std::to_string(accumulators.usage.unused_files)},
                                {"failed_files", std::to_string(accumulators.failed_files)}});
  return accumulators.usage;
}

}  // namespace marlovent::images
