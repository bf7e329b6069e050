/*
 * Stores a copied bitmap as a PNG file plus a database row that names it. save_image refuses bad
 * sizes, passes the source gates, encodes and hashes the pixels, and only then takes the store's
 * lock to write the file, its thumbnail and the row. The PNG's hash yields both the row's content
 * hash and the file name, so a repeated image meets its earlier file and row. TempFileGuard
 * objects undo the files this call wrote if the row cannot be saved, and are released once it is.
 */
#include <unistd.h>

#include <limits>

#include "core/private_files.h"
#include "history/content_hash.h"
#include "history/retention.h"
#include "history/save_pipelines.h"
#include "images/managed_images.h"
#include "codec/png_codec.h"
#include "images/thumbnails.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepositoryError;

// The pixel count, or none when the size is refused before any encoding.
std::optional<std::uint64_t> checked_pixel_count(std::uint64_t width, std::uint64_t height, std::size_t bytes,
                                                 std::uint64_t& logged) {
  // Multiplied in 128 bits because two 64-bit sides can overflow 64 bits. A product too large for
  // the log field is logged as the largest 64-bit value.
  unsigned __int128 product = static_cast<unsigned __int128>(width) * height;
  if (product > std::numeric_limits<std::uint64_t>::max()) {
    logged = std::numeric_limits<std::uint64_t>::max();
    return std::nullopt;
  }
  const auto count = static_cast<std::uint64_t>(product);
  logged = count;
  // Exactly IMAGE_MAX_PIXELS still passes, so 5000 by 4000 is accepted and 5001 by 4000 is not. A
  // zero side is refused here too, as an empty buffer would otherwise match its zero count.
  if (count >= (std::uint64_t{1} << 62) || width == 0 || height == 0 || count > IMAGE_MAX_PIXELS) return std::nullopt;
  // The buffer must hold exactly 4 bytes per pixel: 2 by 3 needs 24 bytes, and 23 or 25 are
  // refused. The encoder can then rely on the size.
  if (static_cast<unsigned __int128>(bytes) != static_cast<unsigned __int128>(count) * 4) return std::nullopt;
  return count;
}

// Looks at the entry itself without following a symbolic link, so a dangling link counts as
// existing. An error reads as absent, which leads the caller to attempt the write and report its
// failure.
bool exists_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

storage::RepositoryResult<void> upsert_image_item(storage::Connection& connection, std::string_view hash,
                                                  std::string_view file_name, std::uint64_t width, std::uint64_t height,
                                                  std::size_t byte_size, const SourceAppProfile& profile,
                                                  std::string_view timestamp) {
  // On a conflict the image columns are rewritten and last_copied_at moves, while created_at
  // stays. With ?11 true the stored source fields are kept; a bare column name in the CASE arms
  // means the stored row.
  auto statement = connection.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
      "image_height, image_byte_size, source_app_key, source_app_label, source_app_private, created_at, "
      "last_copied_at) VALUES ('', ?1, 'image', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
      "ON CONFLICT(content_hash) DO UPDATE SET item_kind = excluded.item_kind, "
      "image_file_name = excluded.image_file_name, image_mime = excluded.image_mime, "
      "image_width = excluded.image_width, image_height = excluded.image_height, "
      "image_byte_size = excluded.image_byte_size, "
      "source_app_key = CASE WHEN ?11 THEN source_app_key ELSE excluded.source_app_key END, "
      "source_app_label = CASE WHEN ?11 THEN source_app_label ELSE excluded.source_app_label END, "
      "source_app_private = CASE WHEN ?11 THEN source_app_private ELSE excluded.source_app_private END, "
      "last_copied_at = excluded.last_copied_at");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  auto bound =
      statement->bind_all(hash, file_name, images::DEFAULT_IMAGE_MIME, width, height, byte_size, profile.app_key,
                          profile.app_label, profile.private_, timestamp, profile.on_refresh == SourceOnRefresh::Keep);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return {};
}

}  // namespace

TempFileGuard::~TempFileGuard() {
  // An empty path marks a guard that was released or moved from, and then nothing is removed.
  if (!path_.empty()) ::unlink(path_.c_str());
}

storage::RepositoryResult<SaveOutcome> save_image(storage::ClipboardRepository& repository, std::uint64_t width,
                                                  std::uint64_t height, std::string_view rgba,
                                                  const std::optional<std::string>& source_app,
                                                  std::string_view timestamp,
                                                  const std::optional<std::string>& source_app_name,
                                                  SourceOnRefresh on_refresh) {
  const core::PerfSpan span = core::start_perf_span("save_image");
  std::uint64_t logged_count = 0;
  const auto pixel_count = checked_pixel_count(width, height, rgba.size(), logged_count);
  if (!pixel_count) {
    log_save_outcome(span, "ignored_size", {{"pixel_count", std::to_string(logged_count)}});
    return SaveOutcome::Ignored;
  }
  auto profile = pass_source_gates(repository, source_app, std::nullopt, span, source_app_name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (!*profile) return SaveOutcome::Ignored;
  (*profile)->on_refresh = on_refresh;

  const core::PerfSpan encode_span = core::start_perf_span("image_png_encode");
  // The casts lose nothing: both sides are at least 1 and their product is at most 20,000,000, so
  // each fits in 32 bits.
  auto png = images::encode_rgba_png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
  if (!png) return std::unexpected(ClipboardRepositoryError::image(std::move(png.error())));
  core::finish_perf_span(encode_span,
                         {{"pixel_count", std::to_string(*pixel_count)}, {"byte_count", std::to_string(png->size())}});
  // The encoded size is known only now, so this limit needs a second check after the pixel one;
  // exactly IMAGE_PNG_MAX_BYTES passes.
  if (png->size() > IMAGE_PNG_MAX_BYTES) {
    log_save_outcome(span, "ignored_encoded_size", {{"byte_count", std::to_string(png->size())}});
    return SaveOutcome::Ignored;
  }
  // The hash covers the encoded PNG, not the raw pixels, so a change in how the encoder writes its
  // bytes would give the same picture a new hash, file and row.
  const std::string hash_hex = content_hash_hex(*png);
  const std::string content_hash = "image:" + hash_hex;
  const std::string file_name = images::managed_image_file_name(hash_hex);
  const std::filesystem::path& images_dir = repository.images_dir();
  const std::filesystem::path file_path = images_dir / file_name;
  if (auto made = core::create_private_directories(images_dir); !made) {
    return std::unexpected(ClipboardRepositoryError::io(made.error()));
  }

  // From the existence check to the upsert the store's mutex is held, so a
  // clean-up (which reads the referenced names and removes files under the
  // same mutex) can never remove a file that is about to be referenced.
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;

  // Declared after the lock guard and so destroyed before it: on an early return the files are
  // removed while the mutex is still held.
  std::optional<TempFileGuard> written_file;
  std::optional<TempFileGuard> written_thumbnail;
  if (!exists_at(file_path)) {
    // Written under a temporary name and renamed into place: a file at the
    // final name is always complete, so reusing it is always safe.
    if (auto written = core::write_private_file_atomic(file_path, *png); !written) {
      return std::unexpected(ClipboardRepositoryError::io(written.error()));
    }
    written_file.emplace(file_path);
  }
  // Must be asked before the thumbnail is created, or a new one would look like an old one and
  // would not be removed on failure.
  const bool had_thumbnail = images::existing_thumbnail_path(images_dir, file_name).has_value();
  // A failed thumbnail does not stop the save; the result is used only to decide whether there is
  // a new file to guard.
  auto thumbnail = images::create_thumbnail_for_saved_image(images_dir, file_name, width, height, rgba);
  if (written_file && !had_thumbnail && thumbnail && *thumbnail) written_thumbnail.emplace(**thumbnail);

  auto saved = save_with_retention(connection, images_dir, [&]() -> storage::RepositoryResult<void> {
    return upsert_image_item(connection, content_hash, file_name, width, height, png->size(), **profile, timestamp);
  });
  // The guards remove only what this call wrote; a file that was there
  // before belongs to the row that still names it.
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Released only after the save has succeeded; from here on the row names the files, and a guard
  // left armed would delete them on return.
  if (written_file) written_file->release();
  if (written_thumbnail) written_thumbnail->release();
  log_save_outcome(span, "saved",
                   {{"pixel_count", std::to_string(*pixel_count)}, {"byte_count", std::to_string(png->size())}});
  return SaveOutcome::Saved;
}

}  // namespace marlovent::history
