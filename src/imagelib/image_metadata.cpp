/*
 * Decodes a request to save an image's search metadata from JSON and stores it as one
 * image_search_index row per source and item; the two deletes remove one such row or the whole
 * index. A save normalizes the source type, checks that the image exists, cleans the texts and
 * tags, upserts the row and reads the finished item back. The repository lock is taken before the
 * first statement and held until the function returns, so the write and the reading after it see
 * the same state. History images also keep OCR data outside the index, which the deletes clear as
 * well.
 */
#include "imagelib/image_metadata.h"

#include <array>

#include <fmt/format.h>

#include "core/text_helpers.h"
#include "core/time.h"
#include "history/item_ocr.h"
#include "history/messages.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_tags.h"
#include "imagelib/ocr_commands.h"

namespace marlovent::imagelib {
namespace {

using storage::database_failure;
using storage::RepositoryResult;

// Field names in the order of the request's describe(); that order also gives the positions of the
// array form, so moving a field there changes which element it is read from.
constexpr auto kFields = core::keys_of<SaveImageSearchMetadataRequest>();
// The source and the item are required; an array may stop after them.
constexpr std::size_t kRequiredFields = core::field_index(&SaveImageSearchMetadataRequest::item_id) + 1;

// Collapsed and cut; NULL when blank.
std::optional<std::string> stored_text(const std::optional<std::string>& value, std::size_t max_chars) {
  // An absent value is treated as an empty one, so both end up as NULL, as does text that
  // collapses to nothing. The cut comes after collapsing, so runs of whitespace do not use up the
  // limit.
  const std::string collapsed = core::collapse_whitespace(value.value_or(""));
  if (collapsed.empty()) return std::nullopt;
  return core::truncate_chars(collapsed, max_chars);
}

std::string field_error(std::string_view field, std::string_view expected, const core::Json& found) {
  return fmt::format("struct SaveImageSearchMetadataRequest field `{}`: expected {}, found {}", field, expected,
                     core::found_word(found));
}

using Decoded = core::Expected<void, std::string>;

// The read_field overloads are picked by the type of the request member. This one takes no null,
// so a null source type is an error and not an empty string.
Decoded read_field(std::string_view field, const core::Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(field_error(field, "a string", value));
  out = value.get<std::string>();
  return {};
}

// Conversion and its checks are left to the shared integer decoder; its error text is kept and
// only prefixed with the field's name.
Decoded read_field(std::string_view field, const core::Json& value, std::int64_t& out) {
  auto id = core::JsonDecode<std::int64_t>::decode(value);
  if (!id) {
    return std::unexpected(
        fmt::format("struct SaveImageSearchMetadataRequest field `{}`: {}", field, id.error().text));
  }
  out = *id;
  return {};
}

Decoded read_field(std::string_view field, const core::Json& value, std::vector<std::string>& out) {
  auto tags = core::JsonDecode<std::vector<std::string>>::decode(value);
  if (!tags) {
    return std::unexpected(
        fmt::format("struct SaveImageSearchMetadataRequest field `{}`: {}", field, tags.error().text));
  }
  out = std::move(*tags);
  return {};
}

// Null leaves `out` as it was, which is nullopt in a fresh request, so null and an absent key give
// the same result.
Decoded read_field(std::string_view field, const core::Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return std::unexpected(field_error(field, "a string or null", value));
  out = value.get<std::string>();
  return {};
}

// Turns a run-time index into a typed member: visit_field passes the descriptor at that index, and
// its member pointer selects the read_field overload. The index must be below kFields.size().
Decoded decode_field(std::size_t index, const core::Json& value, SaveImageSearchMetadataRequest& request) {
  return core::visit_field<SaveImageSearchMetadataRequest>(
      index, [&](const auto& field) { return read_field(field.key, value, request.*field.member); });
}

// Runs one statement and returns the number of rows it changed. With a source type, both values
// are bound as ?1 and ?2, and item_id must then be set because it is dereferenced unchecked; with
// an id alone it is ?1; with neither, nothing is bound.
RepositoryResult<std::int64_t> run_counted(storage::Connection& connection, std::string_view sql,
                                           std::optional<std::string_view> source_type,
                                           std::optional<std::int64_t> item_id) {
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (source_type) {
    if (auto bound = statement->bind_all(*source_type, *item_id); !bound) {
      return database_failure(std::move(bound.error()));
    }
  } else if (item_id) {
    if (auto bound = statement->bind_int64(1, *item_id); !bound) return database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  // Read right after the run, since a later statement on this connection would replace the count.
  return connection.changes();
}

}  // namespace

core::Json to_json_value(const ImageSearchMetadataDeleteResult& result) { return core::encode_record(result); }

core::Json to_json_value(const ImageSearchMetadataClearResult& result) { return core::encode_record(result); }

RepositoryResult<std::optional<ImageSearchItem>> upsert_image_search_metadata(
    storage::ClipboardRepository& repository, const SaveImageSearchMetadataRequest& request) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  const std::string_view source_type = normalize_image_source_type(request.source_type);
  // Checked before the insert, which would otherwise create an index row for an id that has no
  // image.
  if (auto exists = ensure_image_item_exists(connection, source_type, request.item_id); !exists) {
    return std::unexpected(std::move(exists.error()));
  }
  const std::string now = core::now_rfc3339_ms(repository.clock());
  const std::string manual_tags = tags_json(normalize_image_search_tags(request.manual_tags));
  const std::string ai_tags = tags_json(normalize_image_search_tags(request.ai_tags));
  // On conflict the request replaces the whole set: a title, note or summary it leaves out becomes
  // NULL and a missing tag list becomes an empty one. ocr_text, error and indexed_at are not named
  // here, so an existing row keeps them. Status goes from 'none' to the bound "completed", while
  // any other stored status stays as it is.
  auto statement = connection.prepare(
      "INSERT INTO image_search_index (source_type, item_id, manual_title, manual_note, manual_tags_json, "
      "ai_title, ai_summary, ai_tags_json, status, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(source_type, item_id) DO UPDATE SET manual_title = excluded.manual_title, "
      "manual_note = excluded.manual_note, manual_tags_json = excluded.manual_tags_json, "
      "ai_title = excluded.ai_title, ai_summary = excluded.ai_summary, ai_tags_json = excluded.ai_tags_json, "
      "status = CASE WHEN image_search_index.status = 'none' THEN excluded.status ELSE image_search_index.status "
      "END, updated_at = excluded.updated_at");
  if (!statement) return database_failure(std::move(statement.error()));
  // The values are bound by position, so their order must match the column list of the INSERT: ?1
  // is the source type, ?9 the status and ?10 the time.
  auto bound = statement->bind_all(source_type, request.item_id, stored_text(request.manual_title, IMAGE_TITLE_MAX_CHARS),
                                   stored_text(request.manual_note, IMAGE_NOTE_MAX_CHARS), manual_tags,
                                   stored_text(request.ai_title, IMAGE_TITLE_MAX_CHARS),
                                   stored_text(request.ai_summary, IMAGE_NOTE_MAX_CHARS), ai_tags, "completed", now);
  if (!bound) return database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  // Reads the item while the guard is still held, so the result reflects the row just written.
  return read_image_search_item(connection, repository.images_dir(), repository.collection_images_dir(), source_type,
                                request.item_id);
}

core::Expected<ImageSearchItem, std::string> save_image_search_metadata(
    storage::ClipboardRepository& repository, const SaveImageSearchMetadataRequest& request) {
  auto saved = upsert_image_search_metadata(repository, request);
  if (!saved) return std::unexpected(history::history_error_message(saved.error()));
  // `saved` holds an optional inside an Expected: the outer level was checked above, and an empty
  // inner one is reported to the caller as image not found.
  if (!*saved) return std::unexpected(image_not_found_error());
  return std::move(**saved);
}

// The result speaks of the index row alone: for a history image without one it is false, although
// the OCR columns are still cleared.
RepositoryResult<bool> delete_image_search_metadata(storage::ClipboardRepository& repository,
                                                    std::string_view source_type_text, std::int64_t item_id) {
  const std::string_view source_type = normalize_image_source_type(source_type_text);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto deleted = run_counted(**guard, "DELETE FROM image_search_index WHERE source_type = ?1 AND item_id = ?2",
                             source_type, item_id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The history reading falls back to the item's own OCR text and status when the index has none,
  // so deleting just the index row would let the old values show again. Saved images have no such
  // fallback.
  if (source_type == IMAGE_SOURCE_HISTORY) {
    if (auto cleared = history::clear_image_item_ocr(**guard, item_id); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
  }
  return *deleted > 0;
}

RepositoryResult<std::uint64_t> delete_all_image_search_metadata(storage::ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto deleted = run_counted(**guard, "DELETE FROM image_search_index", std::nullopt, std::nullopt);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // No item id means every history image. The count returned below was taken before this call, so
  // it covers index rows and not the items cleared here.
  if (auto cleared = history::clear_image_item_ocr(**guard, std::nullopt); !cleared) {
    return std::unexpected(std::move(cleared.error()));
  }
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace marlovent::imagelib

// Accepts an object with named fields or an array with the values in field order. Object fields
// are looked up in kFields order, so with several bad fields the first in that order is reported,
// and unknown keys are ignored.
marlovent::core::Expected<marlovent::imagelib::SaveImageSearchMetadataRequest, marlovent::core::DecodeError>
marlovent::core::JsonDecode<marlovent::imagelib::SaveImageSearchMetadataRequest>::decode(const Json& value) {
  imagelib::SaveImageSearchMetadataRequest request;
  if (value.is_object()) {
    for (std::size_t i = 0; i < imagelib::kFields.size(); ++i) {
      const auto found = value.find(imagelib::kFields[i]);
      if (found == value.end()) {
        // Index 0 (sourceType) and 1 (itemId) must be present; a later field that is absent keeps
        // its default of nullopt or an empty list.
        if (i < imagelib::kRequiredFields) return std::unexpected(DecodeError{fmt::format("missing field `{}`", imagelib::kFields[i])});
        continue;
      }
      if (auto decoded = imagelib::decode_field(i, *found, request); !decoded) {
        return std::unexpected(DecodeError{decoded.error()});
      }
    }
    return request;
  }
  if (value.is_array()) {
    // Lengths 2 to 8 pass, which also keeps each index given to decode_field within kFields. The 8
    // in the message is written out and has to follow the number of fields.
    if (value.size() < imagelib::kRequiredFields || value.size() > imagelib::kFields.size()) {
      return std::unexpected(DecodeError{fmt::format(
          "invalid length {}, expected struct SaveImageSearchMetadataRequest with 8 elements", value.size())});
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto decoded = imagelib::decode_field(i, value[i], request); !decoded) {
        return std::unexpected(DecodeError{decoded.error()});
      }
    }
    return request;
  }
  return std::unexpected(expected_found("struct SaveImageSearchMetadataRequest", value));
}
