/*
 * Builds the item shown for a library image by joining its own table, clipboard_items or
 * collection_items, with image_search_index. Each reading hands its SQL and a row mapper to
 * read_rows, which steps the statement and stops at the first error. A mapper pulls the columns
 * through a Columns reader that remembers the first failure, checks that once, and then derives
 * the title, file path and status. Index values come first, with the image's own OCR or board data
 * filling some of the gaps. The remaining functions normalize the source type, check that an image
 * exists and take the hash from a file name.
 */
#include "imagelib/image_search_item.h"

#include <cctype>

#include "core/text_helpers.h"
#include "core/utf8.h"
#include "history/item_reader.h"
#include "images/managed_images.h"
#include "imagelib/image_tags.h"
#include "storage/select_columns.h"

namespace marlovent::imagelib {
namespace {

using storage::database_failure;
using storage::RepositoryResult;
using storage::Statement;

// Column readers that turn a wrong storage type into a Database error.
struct Columns {
  // Refers to the statement at its current row, so a Columns must not be kept past the next step.
  const Statement& row;
  // The first failure wins. After one, the readers go on returning empty values, so a mapper must
  // test this before it hands out the row.
  std::optional<storage::SqliteError> failure;

  std::optional<std::string> text(int index) {
    auto value = row.get_optional_text(index);
    if (!value) {
      if (!failure) failure = std::move(value.error());
      return std::nullopt;
    }
    return std::move(*value);
  }
  std::optional<std::int64_t> integer(int index) {
    auto value = row.get_optional_int64(index);
    if (!value) {
      if (!failure) failure = std::move(value.error());
      return std::nullopt;
    }
    return *value;
  }
  // The 0 after a failed read never reaches a caller, because the mapper returns the failure
  // instead of the row.
  std::int64_t required_integer(int index) {
    auto value = row.get_int64(index);
    if (!value) {
      if (!failure) failure = std::move(value.error());
      return 0;
    }
    return *value;
  }
  std::string required_text(int index) {
    auto value = row.get_text(index);
    if (!value) {
      if (!failure) failure = std::move(value.error());
      return {};
    }
    return std::move(*value);
  }
  // A fallback column that cannot be read is simply absent.
  std::optional<std::string> lenient_text(int index) const {
    auto value = row.get_optional_text(index);
    return value ? std::move(*value) : std::nullopt;
  }
  // NULL, as for an image without an index row, reads as an empty list, and so does text that is
  // not a JSON array of strings. Only a failed column read is recorded as a failure.
  std::vector<std::string> tags(int index) {
    const auto stored = text(index);
    return parse_tags_json(stored ? *stored : "[]");
  }
};

// None when there is no name or when managed_image_path yields no path for it, so a bad name costs
// the item its path but does not fail the listing.
std::optional<std::string> file_path(const std::filesystem::path& folder, const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto path = images::managed_image_path(folder, *name);
  if (!path) return std::nullopt;
  return history::path_to_string_lossy(std::move(*path));
}

// `sql` must take the limit as ?1; in SQLite a negative limit means no limit. `map` is called with
// the statement on a row and must copy what it needs, since the next step replaces it. Rows keep
// the statement's order, and one failed row fails the whole reading.
template <class Map>
RepositoryResult<std::vector<ImageSearchRow>> read_rows(storage::Connection& connection, std::string_view sql,
                                                        std::int64_t limit, Map map) {
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, limit); !bound) return database_failure(std::move(bound.error()));
  std::vector<ImageSearchRow> rows;
  while (true) {
    auto stepped = statement->step();
    if (!stepped) return database_failure(std::move(stepped.error()));
    if (!*stepped) break;
    auto row = map(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

// The index status wins when there is one. Otherwise the item's OCR status is used, with "ready"
// translated to the index's word "completed" and other words passed on unchanged; with neither,
// the result is "none".
std::string history_status(const std::optional<std::string>& index_status, const std::optional<std::string>& ocr_status) {
  if (index_status) return *index_status;
  if (!ocr_status) return default_image_search_status();
  if (*ocr_status == "ready") return "completed";
  return *ocr_status;
}

}  // namespace

core::Json to_json_value(const ImageSearchItem& item) { return core::encode_record(item); }

std::string image_search_display_title(const std::optional<std::string>& first,
                                       const std::optional<std::string>& second, std::string_view fallback) {
  for (const auto* candidate : {&first, &second}) {
    // A blank candidate is passed over like a missing one, so a manual title of spaces does not
    // hide the second candidate.
    if (!*candidate) continue;
    const std::string collapsed = core::collapse_whitespace(**candidate);
    if (!collapsed.empty()) return core::truncate_chars(collapsed, IMAGE_TITLE_MAX_CHARS);
  }
  return std::string(fallback);
}

std::string default_image_search_status() { return "none"; }

// The view returned points at one of the two constants and not at the argument, so it may be kept
// after the argument is gone.
std::string_view normalize_image_source_type(std::string_view source_type) {
  return core::ascii_lower(core::trim_ascii_whitespace(source_type)) == IMAGE_SOURCE_SAVED ? IMAGE_SOURCE_SAVED
                                                                                          : IMAGE_SOURCE_HISTORY;
}

// `source_type` must already be normalized: it is compared exactly, and anything but "saved" is
// looked up in the history table. The item_kind test makes the id of a text item count as not
// found.
storage::RepositoryResult<void> ensure_image_item_exists(storage::Connection& connection,
                                                         std::string_view source_type, std::int64_t item_id) {
  const std::string_view sql =
      source_type == IMAGE_SOURCE_SAVED
          ? "SELECT EXISTS(SELECT 1 FROM collection_items WHERE id = ?1 AND item_kind = 'image')"
          : "SELECT EXISTS(SELECT 1 FROM clipboard_items WHERE id = ?1 AND item_kind = 'image')";
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, item_id); !bound) return database_failure(std::move(bound.error()));
  auto stepped = statement->step();
  if (!stepped) return database_failure(std::move(stepped.error()));
  // SELECT EXISTS yields one row holding 0 or 1, so a missing image shows up as a false value and
  // not as an absent row.
  auto exists = statement->get_bool(0);
  if (!exists) return database_failure(std::move(exists.error()));
  if (!*stepped || !*exists) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  return {};
}

std::optional<std::string> image_hash_of_file_name(const std::optional<std::string>& file_name) {
  if (!file_name || !images::is_managed_image_file_name(*file_name)) return std::nullopt;
  constexpr std::string_view kPrefix = "image_";
  constexpr std::size_t kHexDigits = 64;
  // The name check above comes first because the cut relies on its form: 6 characters of "image_",
  // then 64 hex digits, so the digest is characters 6 to 69.
  std::string hex = file_name->substr(kPrefix.size(), kHexDigits);
  // Lower case lets names that differ only in case give equal hashes. The cast to unsigned char is
  // needed because tolower is undefined for negative values.
  for (char& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

RepositoryResult<std::vector<ImageSearchRow>> read_history_image_rows(storage::Connection& connection,
                                                                      const std::filesystem::path& images_dir,
                                                                      std::int64_t limit) {
  // The source type is tested in the ON clause, because in WHERE it would drop images that have no
  // index row; here they stay, with NULL in the isi columns. It also keeps out the row of a saved
  // image with the same id. The id breaks ties between equal copy times.
  static constexpr std::string_view kSql =
      "SELECT ci.id, ci.content_hash, ci.image_file_name, ci.image_width, ci.image_height, ci.image_byte_size, "
      "ci.created_at, ci.last_copied_at, ci.source_app_label, ci.source_app_key, ci.source_app_private, "
      "ci.ocr_text, ci.ocr_status, ci.ocr_error, ci.ocr_updated_at, isi.ocr_text, isi.manual_title, "
      "isi.manual_note, isi.manual_tags_json, isi.ai_title, isi.ai_summary, isi.ai_tags_json, isi.status, "
      "isi.error, isi.indexed_at, isi.updated_at "
      "FROM clipboard_items ci LEFT JOIN image_search_index isi ON isi.source_type = 'history' "
      "AND isi.item_id = ci.id WHERE ci.item_kind = 'image' ORDER BY ci.last_copied_at DESC, ci.id DESC LIMIT ?1";
  // Columns are found by name in the SELECT text, so reordering the list needs no change below. A
  // name selected from both tables, such as ocr_text, has to be given with its table prefix.
  static constexpr storage::SelectColumns kHistoryColumns(kSql);
  return read_rows(connection, kSql, limit, [&](const Statement& row) -> RepositoryResult<ImageSearchRow> {
    Columns c{row, std::nullopt};
    ImageSearchRow out;
    ImageSearchItem& item = out.item;
    item.item_id = c.required_integer(kHistoryColumns["id"]);
    const auto file_name = c.text(kHistoryColumns["image_file_name"]);
    out.image_hash = image_hash_of_file_name(file_name);
    item.image_width = c.integer(kHistoryColumns["image_width"]);
    item.image_height = c.integer(kHistoryColumns["image_height"]);
    item.image_byte_size = c.integer(kHistoryColumns["image_byte_size"]);
    // The latest copy, which is also the sort key, and not the time the item was created.
    item.copied_at = c.text(kHistoryColumns["last_copied_at"]);
    item.source_app_label = c.text(kHistoryColumns["source_app_label"]);
    item.source_app_key = c.text(kHistoryColumns["source_app_key"]);
    item.source_app_private = c.required_integer(kHistoryColumns["source_app_private"]) != 0;
    const auto ocr_status = c.text(kHistoryColumns["ocr_status"]);
    item.ocr_text = c.text(kHistoryColumns["isi.ocr_text"]);
    // Falls back on NULL alone: an empty text stored in the index is kept. The same holds for the
    // error and the update time below, which fall back to the item's OCR columns.
    if (!item.ocr_text) item.ocr_text = c.lenient_text(kHistoryColumns["ci.ocr_text"]);
    item.manual_title = c.text(kHistoryColumns["manual_title"]);
    item.manual_note = c.text(kHistoryColumns["manual_note"]);
    item.manual_tags = c.tags(kHistoryColumns["manual_tags_json"]);
    item.ai_title = c.text(kHistoryColumns["ai_title"]);
    item.ai_summary = c.text(kHistoryColumns["ai_summary"]);
    item.ai_tags = c.tags(kHistoryColumns["ai_tags_json"]);
    const auto index_status = c.text(kHistoryColumns["status"]);
    item.error = c.text(kHistoryColumns["error"]);
    if (!item.error) item.error = c.lenient_text(kHistoryColumns["ocr_error"]);
    item.indexed_at = c.text(kHistoryColumns["indexed_at"]);
    item.updated_at = c.text(kHistoryColumns["updated_at"]);
    if (!item.updated_at) item.updated_at = c.lenient_text(kHistoryColumns["ocr_updated_at"]);
    // Has to come before the row is returned, since any value read so far may be the empty result
    // of a failed read.
    if (c.failure) return database_failure(std::move(*c.failure));
    item.source_type = std::string(IMAGE_SOURCE_HISTORY);
    // The manual title comes first, then the label of the source application, then the fixed text.
    item.title = image_search_display_title(item.manual_title, item.source_app_label, "履歴画像");
    item.image_file_path = file_path(images_dir, file_name);
    if (file_name) {
      // Looked up by the image's file name; when no thumbnail is found the path stays empty and
      // the interface still gets the full image's path.
      if (auto thumb = images::existing_thumbnail_path(images_dir, *file_name)) {
        item.image_thumbnail_file_path = history::path_to_string_lossy(std::move(*thumb));
      }
    }
    // Uses the raw index status, which is absent without an index row, so that the OCR status can
    // take its place.
    item.status = history_status(index_status, ocr_status);
    return out;
  });
}

RepositoryResult<std::vector<ImageSearchRow>> read_saved_image_rows(storage::Connection& connection,
                                                                    const std::filesystem::path& collection_images_dir,
                                                                    std::int64_t limit) {
  // `last_used_at IS NULL` is 0 for used images and 1 for the others, so used images come first,
  // latest use on top, and unused ones follow by update time. As in the history statement, the
  // join condition keeps images without an index row.
  static constexpr std::string_view kSql =
      "SELECT ci.id, ci.title, ci.note, ci.tags_json, ci.content_hash, ci.image_file_name, ci.image_width, "
      "ci.image_height, ci.image_byte_size, ci.created_at, ci.updated_at, ci.last_used_at, isi.ocr_text, "
      "isi.manual_title, isi.manual_note, isi.manual_tags_json, isi.ai_title, isi.ai_summary, isi.ai_tags_json, "
      "isi.status, isi.error, isi.indexed_at, isi.updated_at, isi.source_app_label "
      "FROM collection_items ci LEFT JOIN image_search_index isi ON isi.source_type = 'saved' "
      "AND isi.item_id = ci.id WHERE ci.item_kind = 'image' "
      "ORDER BY ci.last_used_at IS NULL ASC, ci.last_used_at DESC, ci.updated_at DESC, ci.id DESC LIMIT ?1";
  static constexpr storage::SelectColumns kSavedColumns(kSql);
  return read_rows(connection, kSql, limit, [&](const Statement& row) -> RepositoryResult<ImageSearchRow> {
    Columns c{row, std::nullopt};
    ImageSearchRow out;
    ImageSearchItem& item = out.item;
    item.item_id = c.required_integer(kSavedColumns["id"]);
    // The board's own title, note and tags are read as required text, so a failed read of one
    // fails the listing.
    const std::string board_title = c.required_text(kSavedColumns["title"]);
    const std::string board_note = c.required_text(kSavedColumns["note"]);
    const std::string board_tags = c.required_text(kSavedColumns["tags_json"]);
    const auto file_name = c.text(kSavedColumns["image_file_name"]);
    out.image_hash = image_hash_of_file_name(file_name);
    item.image_width = c.integer(kSavedColumns["image_width"]);
    item.image_height = c.integer(kSavedColumns["image_height"]);
    item.image_byte_size = c.integer(kSavedColumns["image_byte_size"]);
    item.saved_at = c.text(kSavedColumns["created_at"]);
    // Taken from the index row, so a saved image without one has no label.
    item.source_app_label = c.text(kSavedColumns["source_app_label"]);
    item.ocr_text = c.text(kSavedColumns["ocr_text"]);
    item.manual_title = c.text(kSavedColumns["manual_title"]);
    item.manual_note = c.text(kSavedColumns["manual_note"]);
    // Manual tags come first and board tags fill up to the tag limit: "Cat" with board tags "cat"
    // and "Dog" gives "Cat", "Dog".
    item.manual_tags = merge_tag_lists(c.tags(kSavedColumns["manual_tags_json"]), parse_tags_json(board_tags));
    item.ai_title = c.text(kSavedColumns["ai_title"]);
    item.ai_summary = c.text(kSavedColumns["ai_summary"]);
    item.ai_tags = c.tags(kSavedColumns["ai_tags_json"]);
    const auto index_status = c.text(kSavedColumns["status"]);
    item.error = c.text(kSavedColumns["error"]);
    item.indexed_at = c.text(kSavedColumns["indexed_at"]);
    // The prefix matters: ci.updated_at is selected too and holds the board item's time, which is
    // used for sorting and not shown here.
    item.updated_at = c.text(kSavedColumns["isi.updated_at"]);
    if (c.failure) return database_failure(std::move(*c.failure));
    // The board note shows while the index has no manual note, so saving a blank note, which is
    // stored as NULL, brings it back. An empty board note leaves the field unset.
    if (!item.manual_note && !board_note.empty()) item.manual_note = board_note;
    // For a saved image the two ids are the same; history items leave this one unset.
    item.collection_item_id = item.item_id;
    item.source_type = std::string(IMAGE_SOURCE_SAVED);
    item.title = image_search_display_title(item.manual_title, board_title, "保存済み画像");
    item.image_file_path = file_path(collection_images_dir, file_name);
    // There is no OCR status to fall back to here, so a saved image without an index row has the
    // status "none".
    item.status = index_status ? *index_status : default_image_search_status();
    return out;
  });
}

}  // namespace marlovent::imagelib
