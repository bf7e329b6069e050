/*
 * Finds image files and records OCR outcomes for history and saved images. The four public stores
 * feed two helpers, store_history_outcome and store_library_outcome, in which a set text means
 * success and an unset one means failure. Each helper takes the repository lock, updates the
 * history item where the image is one, upserts the search index row and reads the image back. The
 * public functions lock for themselves, except upsert_image_search_ocr_row, which works on a
 * connection its caller already holds, so it can run inside the helpers.
 */
#include "imagelib/ocr_store.h"

#include <system_error>

#include "core/text_helpers.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/item_ocr.h"
#include "history/item_reader.h"
#include "images/managed_images.h"
#include "imagelib/image_listing.h"

namespace marlovent::imagelib {
namespace {

using storage::ClipboardRepositoryError;
using storage::database_failure;
using storage::RepositoryResult;

// The kind test makes the id of another kind of entry look like a missing row, so callers get none
// rather than an error.
constexpr std::string_view kHistoryImageName =
    "SELECT image_file_name FROM clipboard_items WHERE id = ?1 AND item_kind = 'image'";
constexpr std::string_view kSavedImageName =
    "SELECT image_file_name FROM collection_items WHERE id = ?1 AND item_kind = 'image'";

// The first row's first column of a one-id select, as an optional text.
RepositoryResult<std::optional<std::string>> read_optional_text(storage::Connection& connection,
                                                               std::string_view sql, std::int64_t id) {
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto stepped = statement->step();
  if (!stepped) return database_failure(std::move(stepped.error()));
  // No row and a NULL column both end as none, so callers cannot tell a missing image from one
  // without a value.
  if (!*stepped) return std::optional<std::string>{};
  auto value = statement->get_optional_text(0);
  if (!value) return database_failure(std::move(value.error()));
  return std::move(*value);
}

// Only a managed name is joined to the folder, and only a regular file (or
// nothing yet) at that place is handed on: a link or a folder put there
// could make the engine read something else.
std::optional<std::filesystem::path> managed_file(const std::filesystem::path& folder,
                                                  const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto path = images::managed_image_path(folder, *name);
  if (!path) return std::nullopt;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(*path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular) return std::nullopt;
  // With an error set, only a missing file gets through; other errors, such as a folder that may
  // not be searched, give none.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
  return path;
}

// Shortens the message before either write, so the history item and the index receive the same
// text. upsert_image_search_ocr_row cuts again for callers that hand it a full message.
std::optional<std::string> cut_error(std::string_view message) {
  return core::truncate_chars(message, OCR_ERROR_MAX_CHARS);
}

// History answers carry a plain item, so a row missing at read-back has to become a not_found
// error; the library side passes none on instead.
RepositoryResult<history::HistoryItem> read_back(storage::Connection& connection,
                                                 const std::filesystem::path& images_dir, std::int64_t id) {
  auto item = history::read_history_item(connection, images_dir, id);
  if (!item) return std::unexpected(std::move(item.error()));
  if (!*item) return std::unexpected(ClipboardRepositoryError::not_found());
  return std::move(**item);
}

// A set text means success even when it is empty, and message is then ignored. Both views must
// stay valid for the whole call, since the text is copied only for the index.
RepositoryResult<history::HistoryItem> store_history_outcome(storage::ClipboardRepository& repository,
                                                            std::int64_t id, std::optional<std::string_view> text,
                                                            std::string_view message) {
  // One time is taken for both writes, so the history item and the index row are given the same
  // stamp.
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  const auto error = text ? std::nullopt : cut_error(message);
  // The two places use different words for success: "ready" for the history item and "completed"
  // for the index, whose upsert compares with exactly that word.
  auto changed = history::store_image_item_ocr(connection, id, text, text ? "ready" : "failed", error, now);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Returning on zero changed rows keeps the upsert below from creating an index row for an image
  // that does not exist.
  if (*changed == 0) return std::unexpected(ClipboardRepositoryError::not_found());
  const std::optional<std::string> index_text = text ? std::optional<std::string>(*text) : std::nullopt;
  if (auto upserted = upsert_image_search_ocr_row(connection, IMAGE_SOURCE_HISTORY, id, index_text,
                                                  text ? "completed" : "failed", error, now);
      !upserted) {
    return std::unexpected(std::move(upserted.error()));
  }
  return read_back(connection, repository.images_dir(), id);
}

RepositoryResult<std::optional<ImageSearchItem>> store_library_outcome(storage::ClipboardRepository& repository,
                                                                       std::string_view source_type_text,
                                                                       std::int64_t id,
                                                                       std::optional<std::string_view> text,
                                                                       std::string_view message, bool skipped) {
  const std::string_view source_type = normalize_image_source_type(source_type_text);
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // Checked before any write, because a saved image skips the history update and the upsert alone
  // would insert an index row for an unknown id. The check and the writes share one hold of the
  // lock, so the row cannot go away between them through this repository.
  if (auto exists = ensure_image_item_exists(connection, source_type, id); !exists) {
    return std::unexpected(std::move(exists.error()));
  }
  // skipped counts only without a text. For a history image the same word goes to both places,
  // except that success is written as "ready" on the item.
  const std::string_view status = text ? "completed" : skipped ? "skipped_private" : "failed";
  const auto error = text ? std::nullopt : cut_error(message);
  if (source_type == IMAGE_SOURCE_HISTORY) {
    auto changed = history::store_image_item_ocr(connection, id, text, text ? "ready" : status, error, now);
    if (!changed) return std::unexpected(std::move(changed.error()));
  }
  const std::optional<std::string> index_text = text ? std::optional<std::string>(*text) : std::nullopt;
  if (auto upserted = upsert_image_search_ocr_row(connection, source_type, id, index_text, status, error, now);
      !upserted) {
    return std::unexpected(std::move(upserted.error()));
  }
  return read_image_search_item(connection, repository.images_dir(), repository.collection_images_dir(),
                                source_type, id);
}

}  // namespace

RepositoryResult<std::optional<std::filesystem::path>> read_history_image_file_path(
    storage::ClipboardRepository& repository, std::int64_t item_id) {
  return resolve_library_image_file_path(repository, IMAGE_SOURCE_HISTORY, item_id);
}

RepositoryResult<std::optional<std::filesystem::path>> resolve_library_image_file_path(
    storage::ClipboardRepository& repository, std::string_view source_type_text, std::int64_t item_id) {
  // Table and folder have to switch together, since a name from collection_items belongs to
  // collection_images_dir. Any normalized value other than IMAGE_SOURCE_SAVED selects history.
  const bool saved = normalize_image_source_type(source_type_text) == IMAGE_SOURCE_SAVED;
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto name = read_optional_text(**guard, saved ? kSavedImageName : kHistoryImageName, item_id);
  if (!name) return std::unexpected(std::move(name.error()));
  return managed_file(saved ? repository.collection_images_dir() : repository.images_dir(), *name);
}

RepositoryResult<std::optional<std::string>> read_image_ocr_text(storage::ClipboardRepository& repository,
                                                                 std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return read_optional_text(**guard,
                            "SELECT ocr_text FROM clipboard_items WHERE id = ?1 AND item_kind = 'image'", item_id);
}

// A failed or skipped run keeps what an earlier success stored. If "abc" was completed at 10:00
// and a run at 11:00 fails, the row still holds "abc" and indexed_at 10:00, but its status is
// "failed", its error is new and updated_at is 11:00. A first insert sets both times whatever the
// status. The conflict clause relies on a unique key over source_type and item_id.
RepositoryResult<void> upsert_image_search_ocr_row(storage::Connection& connection, std::string_view source_type,
                                                   std::int64_t item_id, const std::optional<std::string>& text,
                                                   std::string_view status, const std::optional<std::string>& error,
                                                   std::string_view now) {
  auto statement = connection.prepare(
      "INSERT INTO image_search_index (source_type, item_id, ocr_text, source_app_label, status, error, "
      "indexed_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
      "ON CONFLICT(source_type, item_id) DO UPDATE SET "
      "ocr_text = CASE WHEN excluded.status = 'completed' THEN excluded.ocr_text ELSE image_search_index.ocr_text "
      "END, "
      "source_app_label = COALESCE(excluded.source_app_label, image_search_index.source_app_label), "
      "status = excluded.status, error = excluded.error, "
      "indexed_at = CASE WHEN excluded.status = 'completed' THEN excluded.indexed_at ELSE "
      "image_search_index.indexed_at END, "
      "updated_at = excluded.updated_at");
  if (!statement) return database_failure(std::move(statement.error()));
  // Blank recognised text is a success without text: it is stored as NULL, and under "completed"
  // that also clears the text of an earlier run.
  const bool has_text = text && !core::trim_unicode_whitespace(*text).empty();
  const std::optional<std::string> stored_text = has_text ? text : std::nullopt;
  const std::optional<std::string> stored_error =
      error ? std::optional<std::string>(core::truncate_chars(*error, OCR_ERROR_MAX_CHARS)) : std::nullopt;
  // Seven values fill eight columns, because ?7 serves both indexed_at and updated_at. The
  // application label is bound as NULL, so COALESCE keeps the label of an existing row, and a new
  // row starts without one.
  auto bound = statement->bind_all(source_type, item_id, stored_text, std::nullopt, status, stored_error, now);
  if (!bound) return database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  return {};
}

RepositoryResult<history::HistoryItem> store_history_image_ocr_text(storage::ClipboardRepository& repository,
                                                                    std::int64_t item_id, std::string_view text) {
  return store_history_outcome(repository, item_id, text, {});
}

RepositoryResult<history::HistoryItem> store_history_image_ocr_failure(storage::ClipboardRepository& repository,
                                                                       std::int64_t item_id,
                                                                       std::string_view message) {
  return store_history_outcome(repository, item_id, std::nullopt, message);
}

RepositoryResult<std::optional<ImageSearchItem>> store_library_image_ocr_text(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id,
    std::string_view text) {
  return store_library_outcome(repository, source_type, item_id, text, {}, false);
}

RepositoryResult<std::optional<ImageSearchItem>> store_library_image_ocr_failure(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id,
    std::string_view message, bool skipped) {
  return store_library_outcome(repository, source_type, item_id, std::nullopt, message, skipped);
}

}  // namespace marlovent::imagelib
