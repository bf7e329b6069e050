/*
 * Clears out what the history no longer needs: file items with missing paths, image files that no
 * history item refers to, drag temp files and the remains of interrupted image writes. The cleanup
 * and its preview go through the same groups, and both refresh the stored existence flags before
 * they look for broken items. In the cleanup, rows go before files, and once something has been
 * deleted, later failures are counted in the result where possible instead of replacing it. A
 * narrower pass handles only images and thumbnails, and two small functions serve startup.
 */
#include "history/storage_cleanup.h"

#include <algorithm>

#include "history/command_answer.h"
#include "history/file_items.h"
#include "history/history_purge.h"
#include "history/store_queries.h"
#include "core/private_files.h"
#include "images/drag_temp.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepository;
using storage::Connection;
using storage::RepositoryResult;

constexpr std::string_view kCleanupFailed = "ストレージを整理できませんでした";

// All chunks share one transaction, so a failure in a later chunk leaves the earlier ones
// uncommitted too. The item_kind test is repeated in the DELETE, so an id that does not belong to
// a file item removes nothing.
RepositoryResult<std::uint64_t> delete_broken_items(Connection& connection, const std::vector<std::int64_t>& ids) {
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  std::uint64_t deleted = 0;
  // Chunks keep the number of placeholders in a statement bounded. With a chunk size of 3, seven
  // ids would go as 3, 3 and 1.
  for (std::size_t start = 0; start < ids.size(); start += BROKEN_FILE_ITEM_DELETE_CHUNK) {
    const std::size_t count = std::min(BROKEN_FILE_ITEM_DELETE_CHUNK, ids.size() - start);
    auto statement = connection.prepare("DELETE FROM clipboard_items WHERE item_kind = 'file' AND id IN (" +
                                        sql_placeholders(count) + ")");
    if (!statement) return storage::database_failure(std::move(statement.error()));
    for (std::size_t i = 0; i < count; ++i) {
      // SQL parameters are numbered from 1, so i = 0 binds parameter 1.
      if (auto bound = statement->bind_int64(static_cast<int>(i) + 1, ids[start + i]); !bound) {
        return storage::database_failure(std::move(bound.error()));
      }
    }
    if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
    // The change count belongs to the statement just run and must be read before another one. It
    // counts the rows really removed, so an id that is already gone adds nothing.
    deleted += static_cast<std::uint64_t>(std::max<std::int64_t>(connection.changes(), 0));
  }
  // The purge belongs to the same transaction as the deletions: if it fails, they are not
  // committed either.
  if (deleted > 0) {
    if (auto purged = run_orphan_purge(connection); !purged) return std::unexpected(std::move(purged.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return deleted;
}

// The drag temp files directly in the folder, counted with the sizes the
// listing reports; a missing folder gives zeros.
RepositoryResult<std::pair<std::uint64_t, std::uint64_t>> scan_drag_temp_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  if (error) return std::unexpected(storage::ClipboardRepositoryError::io(error));
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(storage::ClipboardRepositoryError::io(error));
    // The status is taken without following links, so a symbolic link is skipped even when its
    // name fits.
    const auto status = it->symlink_status(error);
    if (error) return std::unexpected(storage::ClipboardRepositoryError::io(error));
    if (status.type() != std::filesystem::file_type::regular) continue;
    if (!images::is_drag_temp_file_name(it->path().filename().string())) continue;
    const auto size = it->file_size(error);
    if (error) return std::unexpected(storage::ClipboardRepositoryError::io(error));
    ++files;
    bytes = saturating_add(bytes, size);
  }
  // An iterator that fails to advance becomes the end iterator, which leaves the loop without
  // reaching the check inside it. This check catches that case.
  if (error) return std::unexpected(storage::ClipboardRepositoryError::io(error));
  return std::pair{files, bytes};
}

// The folders image saves write through temporary files.
std::vector<std::filesystem::path> image_write_folders(const ClipboardRepository& repository) {
  return {repository.images_dir(), repository.images_dir() / images::THUMBNAILS_DIR_NAME,
          repository.collection_images_dir(), repository.collection_images_dir() / images::THUMBNAILS_DIR_NAME};
}

// What killed image saves left in those folders; they count as unused
// image files, which is what they are.
core::LeftoverTempFiles leftover_image_temp_files(const ClipboardRepository& repository, bool remove) {
  core::LeftoverTempFiles total;
  for (const auto& folder : image_write_folders(repository)) {
    // The same walk serves both uses: the preview passes false to count, and the cleanup passes
    // true to remove.
    const auto found = core::leftover_temp_files(folder, remove);
    total.files += found.files;
    total.bytes = saturating_add(total.bytes, found.bytes);
    total.failed += found.failed;
  }
  return total;
}

}  // namespace

core::Json to_json_value(const StorageCleanupPreview& preview) { return core::encode_record(preview); }

core::Json to_json_value(const StorageCleanupResult& result) { return core::encode_record(result); }

// Judges by the stored exists_at_last_check flags and does not look at the disk, so callers must
// refresh the flags first.
RepositoryResult<BrokenFileItems> find_broken_file_items(Connection& connection) {
  // One missing path is enough to list an item: 3 files with 1 missing give counts of 3 and 1. The
  // LEFT JOIN keeps items without any file rows, which give 0 and 0 and are listed through
  // file_count = 0. An item whose files are all present drops out.
  constexpr std::string_view kBrokenSelect =
      "SELECT clipboard_items.id, COUNT(clipboard_file_items.id) AS file_count, "
      "COALESCE(SUM(CASE WHEN clipboard_file_items.exists_at_last_check = 0 THEN 1 ELSE 0 END), 0) "
      "AS missing_count FROM clipboard_items LEFT JOIN clipboard_file_items "
      "ON clipboard_file_items.clipboard_item_id = clipboard_items.id "
      "WHERE clipboard_items.item_kind = 'file' GROUP BY clipboard_items.id "
      "HAVING file_count = 0 OR missing_count > 0";
  constexpr storage::SelectColumns kBroken(kBrokenSelect);
  auto statement = connection.prepare(kBrokenSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  BrokenFileItems broken;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) return broken;
    std::int64_t id = 0;
    std::int64_t missing = 0;
    std::int64_t file_count = 0;
    RowReader reader;
    reader.take(statement->get_int64(kBroken["id"]), id)
        .take(statement->get_int64(kBroken["file_count"]), file_count)
        .take(statement->get_int64(kBroken["missing_count"]), missing);
    if (auto& failure = reader.failure()) return storage::database_failure(std::move(*failure));
    broken.ids.push_back(id);
    // Only the missing paths are added up, not all paths of the item. The test keeps a negative
    // number from turning into a huge unsigned one.
    broken.missing_paths = saturating_add(broken.missing_paths, missing > 0 ? static_cast<std::uint64_t>(missing) : 0);
  }
}

RepositoryResult<StorageCleanupResult> run_storage_cleanup(ClipboardRepository& repository) {
  // The files are listed before the names in use are read. An image written after this point is
  // not in the list, so the image pass below cannot pick it. A failure here ends the run before
  // anything has changed.
  auto listed = images::list_managed_image_files(repository.images_dir());
  if (!listed) return std::unexpected(std::move(listed.error()));

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  if (auto refreshed = refresh_file_item_existence(connection); !refreshed) {
    return std::unexpected(std::move(refreshed.error()));
  }
  auto broken = find_broken_file_items(connection);
  if (!broken) return std::unexpected(std::move(broken.error()));

  // Starts with all counts at zero, so a group that is skipped or fails reports nothing deleted.
  StorageCleanupResult result;
  if (!broken->ids.empty()) {
    auto deleted = delete_broken_items(connection, broken->ids);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    result.deleted_file_history_items = *deleted;
    // This is the number of missing paths, so an item with 3 paths and 1 missing adds 1 although
    // the whole item goes.
    result.deleted_file_history_paths = broken->missing_paths;
  }
  // True only when rows were really deleted. From then on an error return would hide a change that
  // has already been committed.
  const bool committed = result.deleted_file_history_items > 0;

  // Read after the deletion has committed, so the names describe the history as it now stands.
  auto referenced = images::list_history_image_file_names(connection);
  if (!referenced) {
    // Without the referenced names no image may go; after a committed
    // deletion that is one failure, not a lost answer.
    if (!committed) return std::unexpected(std::move(referenced.error()));
    result.failed_image_files += 1;
  } else {
    const auto images = images::delete_image_files_unless_referenced(repository.images_dir(), *listed, *referenced);
    result.deleted_image_files = images.deleted_files;
    result.failed_image_files = images.failed_files;
    result.freed_bytes = images.freed_bytes;
  }

  auto drags = images::cleanup_drag_temp_files(repository.drag_temp_dir(), std::nullopt);
  if (!drags) {
    // Once rows or files are gone the answer must say so; before that the
    // folder failure is the whole outcome.
    if (!committed && result.deleted_image_files == 0) return std::unexpected(std::move(drags.error()));
    result.failed_drag_temp_files += 1;
  } else {
    result.deleted_drag_temp_files = drags->deleted_files;
    result.failed_drag_temp_files = drags->failed_files;
    result.freed_bytes = saturating_add(result.freed_bytes, drags->freed_bytes);
  }
  // These counts are added to those of the image pass, so they must come after it. This step has
  // no error return: what could not be removed shows up only in the failed count.
  const auto leftovers = leftover_image_temp_files(repository, true);
  result.deleted_image_files += leftovers.files;
  result.failed_image_files += leftovers.failed;
  result.freed_bytes = saturating_add(result.freed_bytes, leftovers.bytes);
  return result;
}

// Any failure ends the preview, since no file or item has been removed that would need reporting.
// It is not a pure read, though: the existence flags in the store are refreshed on the way.
RepositoryResult<StorageCleanupPreview> preview_storage_cleanup_counts(ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  if (auto refreshed = refresh_file_item_existence(connection); !refreshed) {
    return std::unexpected(std::move(refreshed.error()));
  }
  auto broken = find_broken_file_items(connection);
  if (!broken) return std::unexpected(std::move(broken.error()));
  auto referenced = images::list_history_image_file_names(connection);
  if (!referenced) return std::unexpected(std::move(referenced.error()));
  auto usage = images::managed_image_usage(repository.images_dir(), *referenced);
  if (!usage) return std::unexpected(std::move(usage.error()));
  auto drags = scan_drag_temp_files(repository.drag_temp_dir());
  if (!drags) return std::unexpected(std::move(drags.error()));
  const auto leftovers = leftover_image_temp_files(repository, false);
  // Leftover temp files are added to the unused images, the same grouping the cleanup uses in its
  // result.
  return StorageCleanupPreview{
      .broken_file_history_items = broken->ids.size(),
      .missing_file_paths = broken->missing_paths,
      .unused_image_files = usage->unused_files + leftovers.files,
      .unused_image_bytes = saturating_add(usage->unused_bytes, leftovers.bytes),
      .drag_temp_files = drags->first,
      .drag_temp_bytes = drags->second,
  };
}

// Touches files only and deletes no history rows. Unlike the full cleanup, it also goes through
// the thumbnails one by one.
RepositoryResult<images::ImageFileCleanupResult> delete_unused_image_files(ClipboardRepository& repository) {
  // The whole pass runs under one hold: reading the referenced names and
  // only then removing, with no save able to slip a new file in between.
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto referenced = images::list_history_image_file_names(**guard);
  if (!referenced) return std::unexpected(std::move(referenced.error()));
  auto listed = images::list_managed_image_files(repository.images_dir());
  if (!listed) return std::unexpected(std::move(listed.error()));
  auto result = images::delete_image_files_unless_referenced(repository.images_dir(), *listed, *referenced);

  const std::filesystem::path thumbs = repository.images_dir() / images::THUMBNAILS_DIR_NAME;
  auto thumbnails = images::list_managed_image_files(thumbs);
  // The image pass has already run by now, so an unreadable thumbnail folder counts as one failure
  // and the result so far is still returned.
  if (!thumbnails) {
    result.failed_files += 1;
    return result;
  }
  for (const auto& name : *thumbnails) {
    // The helper is given the images folder, not the thumbnail folder, along with the bare name.
    result += images::remove_unreferenced_thumbnail(repository.images_dir(), *referenced, name);
  }
  return result;
}

// The tally is dropped and nothing is returned, so files that could not be removed do not hold up
// startup. No repository lock is taken here.
void remove_leftover_temp_files_at_startup(ClipboardRepository& repository) {
  (void)leftover_image_temp_files(repository, true);
}

// Only a failure of the whole pass is passed on. The count of single files that could not be
// removed is dropped.
RepositoryResult<void> cleanup_drag_temp_files_at_startup(ClipboardRepository& repository) {
  auto removed = images::cleanup_drag_temp_files(repository.drag_temp_dir(), std::nullopt);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

// The fixed message appears only when the run as a whole fails. A partly successful run is still a
// value, with its failures in the counts.
core::Expected<StorageCleanupResult, std::string> cleanup_storage(ClipboardRepository& repository) {
  return answer_or(run_storage_cleanup(repository), kCleanupFailed);
}

core::Expected<StorageCleanupPreview, std::string> preview_storage_cleanup(ClipboardRepository& repository) {
  return answer_or(preview_storage_cleanup_counts(repository), "ストレージ整理の対象を確認できませんでした");
}

core::Expected<images::ImageFileCleanupResult, std::string> cleanup_unused_image_files(ClipboardRepository& repository) {
  return answer_or(delete_unused_image_files(repository), kCleanupFailed);
}

}  // namespace marlovent::history
