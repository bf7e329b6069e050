/*
 * Copies a history image into the drag temp folder under a name built from its id, and sweeps old
 * copies from that folder. prepare_drag_image_copy reads the file name and type under the
 * repository lock, releases it and then does the file work: check the source, sweep, create the
 * folder, read, write. drag_temp_file_name and is_drag_temp_file_name must agree on the form of
 * the name, because the sweep deletes only files whose name the second one accepts.
 */
#include "images/drag_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/private_files.h"
#include "images/file_reading.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::images {
namespace {

using storage::ClipboardRepositoryError;

constexpr std::string_view kDragTempSuffix = ".png";
constexpr std::uint64_t kMaxCopyBytes = 80'000'000;

// Any doubt keeps the file, so an unreadable time counts as not old enough. The limit itself is
// included: with 60 seconds, a file aged exactly 60 goes and one aged 59 stays.
bool is_old_enough(const std::filesystem::path& path, std::chrono::seconds max_age,
                   std::filesystem::file_time_type now) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return false;
  // A modification time in the future is kept: the clock may have moved.
  if (modified > now) return false;
  return now - modified >= max_age;
}

}  // namespace

bool is_drag_temp_file_name(std::string_view name) {
  if (!name.starts_with(DRAG_TEMP_FILE_PREFIX) || !name.ends_with(kDragTempSuffix)) return false;
  // Demands at least one digit, and keeps the length computed below from wrapping around when the
  // name is shorter than prefix and suffix together.
  if (name.size() <= DRAG_TEMP_FILE_PREFIX.size() + kDragTempSuffix.size()) return false;
  const std::string_view digits =
      name.substr(DRAG_TEMP_FILE_PREFIX.size(), name.size() - DRAG_TEMP_FILE_PREFIX.size() - kDragTempSuffix.size());
  // Only characters are tested and no number is parsed, so leading zeros pass. A minus sign fails,
  // which fits prepare_drag_image_copy refusing ids below 1.
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string drag_temp_file_name(std::int64_t item_id) {
  return std::string(DRAG_TEMP_FILE_PREFIX) + std::to_string(item_id) + std::string(kDragTempSuffix);
}

// Without max_age, matching regular files are removed whatever their age. A failed unlink is
// counted and the sweep goes on, while a failed listing or lstat ends it with an error. A missing
// folder gives an empty result.
storage::RepositoryResult<ImageFileCleanupResult> cleanup_drag_temp_files(const std::filesystem::path& folder,
                                                                         std::optional<std::chrono::seconds> max_age,
                                                                         std::filesystem::file_time_type now) {
  ImageFileCleanupResult result;
  std::error_code error;
  const auto folder_status = std::filesystem::status(folder, error);
  if (error || folder_status.type() == std::filesystem::file_type::not_found) return result;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::unexpected(ClipboardRepositoryError::io(error));
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(ClipboardRepositoryError::io(error));
    if (!is_drag_temp_file_name(it->path().filename().string())) continue;
    struct stat info {};
    // lstat describes the entry itself, so a link with a matching name fails the regular-file test
    // below instead of being judged by its target.
    if (::lstat(it->path().c_str(), &info) != 0) {
      // An entry that disappeared after it was listed is no error.
      if (errno == ENOENT) continue;
      return std::unexpected(ClipboardRepositoryError::io(std::error_code(errno, std::generic_category())));
    }
    if (!S_ISREG(info.st_mode)) continue;
    if (max_age && !is_old_enough(it->path(), *max_age, now)) continue;
    if (::unlink(it->path().c_str()) != 0) {
      if (errno != ENOENT) ++result.failed_files;
      continue;
    }
    result += ImageFileCleanupResult{1, static_cast<std::uint64_t>(info.st_size), 0};
  }
  // A failed increment turns the iterator into the end iterator, so the loop ends and the error is
  // picked up here.
  if (error) return std::unexpected(ClipboardRepositoryError::io(error));
  return result;
}

core::Json to_json_value(const DragFileResult& result) { return core::encode_record(result); }

storage::RepositoryResult<std::optional<DragFileResult>> prepare_drag_image_copy(
    storage::ClipboardRepository& repository, std::int64_t item_id) {
  if (item_id < 1) return std::optional<DragFileResult>{};
  std::optional<std::string> file_name;
  std::optional<std::string> mime;
  {
    // The enclosing block ends the lock before the file work starts, so the name and type are
    // moved out to the variables declared above it.
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    constexpr std::string_view kImageSelect =
        "SELECT image_file_name, image_mime FROM clipboard_items WHERE id = ?1 AND item_kind = 'image'";
    constexpr storage::SelectColumns kImage(kImageSelect);
    auto statement = (*guard)->prepare(kImageSelect);
    if (!statement) return storage::database_failure(std::move(statement.error()));
    if (auto bound = statement->bind_int64(1, item_id); !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) return std::optional<DragFileResult>{};
    auto name = statement->get_optional_text(kImage["image_file_name"]);
    if (!name) return storage::database_failure(std::move(name.error()));
    auto stored_mime = statement->get_optional_text(kImage["image_mime"]);
    if (!stored_mime) return storage::database_failure(std::move(stored_mime.error()));
    file_name = std::move(*name);
    mime = std::move(*stored_mime);
  }
  if (!file_name) return std::optional<DragFileResult>{};
  auto source = managed_image_path(repository.images_dir(), *file_name);
  if (!source) return std::optional<DragFileResult>{};
  std::error_code error;
  const auto status = std::filesystem::symlink_status(*source, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return std::optional<DragFileResult>{};

  // Can run before the folder exists, since a missing folder gives an empty result. An expired
  // copy of this same item may be deleted here; it is written anew below.
  if (auto cleaned = cleanup_drag_temp_files(repository.drag_temp_dir(), DRAG_TEMP_MAX_AGE); !cleaned) {
    return std::unexpected(std::move(cleaned.error()));
  }
  if (auto made = core::create_private_directories(repository.drag_temp_dir()); !made) {
    return std::unexpected(ClipboardRepositoryError::io(made.error()));
  }
  auto bytes = read_regular_file(*source, kMaxCopyBytes);
  if (!bytes) return std::unexpected(ClipboardRepositoryError::io(bytes.error()));
  // The name depends only on the id, so preparing item 42 twice targets the same file, ending in
  // "42.png", rather than adding a second one.
  std::string copy_name = drag_temp_file_name(item_id);
  const std::filesystem::path copy = repository.drag_temp_dir() / copy_name;
  if (auto written = core::write_private_file_atomic(copy, *bytes); !written) {
    return std::unexpected(ClipboardRepositoryError::io(written.error()));
  }
  DragFileResult result;
  result.path = copy.string();
  result.mime_type = mime ? *mime : std::string(DEFAULT_IMAGE_MIME);
  result.file_name = std::move(copy_name);
  return std::optional<DragFileResult>(std::move(result));
}

}  // namespace marlovent::images
