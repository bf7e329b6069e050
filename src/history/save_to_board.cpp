/*
 * Loads a history row with the extra parts its kind needs, hashes them, and upserts the result
 * into collection_items under the key of board and hash. One repository lock spans the whole save,
 * from the board check to the commit. The image file is copied before the transaction opens, so a
 * committed row finds its file in place. A HistorySource carries the data from the reading steps
 * to the title, the hash and the write. Errors stay typed until the last function turns them into
 * messages.
 */
#include "history/save_to_board.h"

#include <unistd.h>

#include "core/private_files.h"
#include "core/sha256.h"
#include "core/time.h"
#include "history/boards.h"
#include "history/collection_rules.h"
#include "history/command_answer.h"
#include "history/file_items.h"
#include "history/rich_text_payload.h"
#include "history/store_queries.h"
#include "images/file_reading.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepository;
using storage::Connection;
using storage::RepositoryResult;

// A history image is at most this large (the save pipeline's cap).
constexpr std::uint64_t kImageFileMaxBytes = 20'971'520;

// Filled in two steps: read_history_source sets the row's own columns, then gather_parts adds
// file_items for a file item, or html and rtf for rich text. Parts that do not belong to the kind
// stay empty.
struct HistorySource {
  std::int64_t id = 0;
  ClipboardItemKind kind = ClipboardItemKind::text;
  std::string content;
  std::optional<std::string> image_file_name;
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
  std::optional<std::int64_t> image_byte_size;
  std::vector<HistoryFileItem> file_items;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
};

// An empty optional means that no row has this id, and the caller turns it into NotFound. Database
// trouble comes back as an error instead.
RepositoryResult<std::optional<HistorySource>> read_history_source(Connection& connection, std::int64_t id) {
  constexpr std::string_view kSourceSelect =
      "SELECT item_kind, content, image_file_name, image_width, image_height, image_byte_size "
      "FROM clipboard_items WHERE id = ?1";
  // Columns are looked up by name in this select text, so the statement must be prepared from the
  // same string. The reads below then follow a change in the column order.
  constexpr storage::SelectColumns kSource(kSourceSelect);
  auto statement = connection.prepare(kSourceSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<HistorySource>{};
  HistorySource source;
  std::string kind;
  RowReader reader;
  // A failed read is picked up once, through reader.failure() after the chain. The values must not
  // be used before that check, which is why the kind is decoded after it.
  reader.take(statement->get_text(kSource["item_kind"]), kind)
      .take(statement->get_text(kSource["content"]), source.content)
      .take(statement->get_optional_text(kSource["image_file_name"]), source.image_file_name)
      .take(statement->get_optional_int64(kSource["image_width"]), source.image_width)
      .take(statement->get_optional_int64(kSource["image_height"]), source.image_height)
      .take(statement->get_optional_int64(kSource["image_byte_size"]), source.image_byte_size);
  if (auto& failure = reader.failure()) return storage::database_failure(std::move(*failure));
  // The kind decides which parts gather_parts loads and which ones the hash covers.
  source.kind = item_kind_from_db(kind);
  source.id = id;
  return std::optional<HistorySource>(std::move(source));
}

// The parts of the kind; NotFound for an image without its file.
RepositoryResult<void> gather_parts(Connection& connection, const std::filesystem::path& images_dir, std::int64_t id,
                                    HistorySource& source) {
  switch (source.kind) {
    case ClipboardItemKind::image: {
      // A row without a file name and a name that managed_image_path gives no path for both end as
      // NotFound.
      const auto path =
          source.image_file_name ? images::managed_image_path(images_dir, *source.image_file_name) : std::nullopt;
      // With an error_code, exists() does not throw and answers false on failure, so a file that
      // cannot be checked counts as absent too.
      std::error_code error;
      if (!path || !std::filesystem::exists(*path, error)) {
        return std::unexpected(storage::ClipboardRepositoryError::not_found());
      }
      return {};
    }
    case ClipboardItemKind::file: {
      // The existence flags are refreshed here because they are copied into the saved rows. An id
      // without an entry in the map leaves the list empty, and the save goes on.
      auto files = file_item_enrichment(connection, {id}, /*refresh_exists=*/true);
      if (!files) return std::unexpected(std::move(files.error()));
      if (auto found = files->find(id); found != files->end()) source.file_items = std::move(found->second);
      return {};
    }
    case ClipboardItemKind::rich_text: {
      auto payload = read_rich_text_payload(connection, id);
      if (!payload) return std::unexpected(std::move(payload.error()));
      // A rich-text item without a stored payload is still saved, with its content alone.
      if (*payload) {
        source.html = std::move((*payload)->html_format);
        source.rtf = std::move((*payload)->rtf_content);
      }
      return {};
    }
    case ClipboardItemKind::text: return {};
  }
  // A kind without a case above would go on with no extra parts.
  return {};
}

// Copies the history image into the collection folder unless a file of
// that (content-derived) name is there already; true when this call wrote it.
RepositoryResult<bool> ensure_collection_image_copy(const std::filesystem::path& images_dir,
                                                    const std::filesystem::path& collection_images_dir,
                                                    const std::string& name) {
  // The folder has to exist before the write below, and the first image saved may be what creates
  // it.
  if (auto made = core::create_private_directories(collection_images_dir); !made) {
    return std::unexpected(storage::ClipboardRepositoryError::io(made.error()));
  }
  // Both names are resolved before the file itself is looked at or written, so a name without a
  // managed path gives NotFound and leaves no file behind.
  const auto target = images::managed_image_path(collection_images_dir, name);
  const auto source = images::managed_image_path(images_dir, name);
  if (!target || !source) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  std::error_code error;
  // Only a clear not_found leads to a copy. Otherwise the entry stays untouched, and the false
  // tells the caller that it is not theirs to remove if the save fails later.
  const auto status = std::filesystem::symlink_status(*target, error);
  if (status.type() != std::filesystem::file_type::not_found) return false;
  // The whole image is read into memory before the target is written, so a failed read leaves
  // nothing in the collection folder. The cap is 20 * 1024 * 1024 = 20,971,520 bytes.
  auto bytes = images::read_regular_file(*source, kImageFileMaxBytes);
  if (!bytes) return std::unexpected(storage::ClipboardRepositoryError::io(bytes.error()));
  if (auto written = core::write_private_file_atomic(*target, *bytes); !written) {
    return std::unexpected(storage::ClipboardRepositoryError::io(written.error()));
  }
  return true;
}

// The values worked out before the transaction opens. content_hash forms the conflict key together
// with the board id, and the single `now` stamps the item row and the image index row alike.
struct SavedValues {
  std::string title;
  std::string note;
  std::string tags_json;
  std::string content_hash;
  std::string now;
};

// Writes the item, its image index entry and its file rows in one transaction, then reads the item
// back. Every error return comes before the commit, so a failure at any step leaves none of them
// committed by this function. The caller must hold the repository lock.
RepositoryResult<std::optional<CollectionItem>> write_saved_item(Connection& connection,
                                                                 const std::filesystem::path& collection_images_dir,
                                                                 std::int64_t board_id, const HistorySource& source,
                                                                 const SavedValues& values) {
  // An immediate transaction takes SQLite's write lock at the start, so a busy database shows up
  // here and not halfway through the writes.
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  const bool is_image = source.kind == ClipboardItemKind::image;
  // Parts are bound only for the kind they belong to; other kinds store NULL. The MIME type is set
  // only along with a file name.
  const std::optional<std::string> image_name = is_image ? source.image_file_name : std::nullopt;
  const std::optional<std::string> image_mime =
      image_name ? std::optional<std::string>(std::string(images::DEFAULT_IMAGE_MIME)) : std::nullopt;
  const bool is_rich = source.kind == ClipboardItemKind::rich_text;
  const std::optional<std::string> html = is_rich ? source.html : std::nullopt;
  const std::optional<std::string> rtf = is_rich ? source.rtf : std::nullopt;
  // The sizes are byte lengths, and a missing part is stored as 0, not NULL.
  const auto html_size = static_cast<std::int64_t>(html ? html->size() : 0);
  const auto rtf_size = static_cast<std::int64_t>(rtf ? rtf->size() : 0);
  // ?17 fills both created_at and updated_at on insert. The update branch leaves created_at out,
  // so saving the same content again replaces title, note and tags but keeps the row's id and
  // first creation time. The bound values must stay in the order of the column list.
  auto upserted = execute_counting(
      connection,
      "INSERT INTO collection_items (board_id, title, note, tags_json, item_kind, content, content_hash, "
      "image_file_name, image_mime, image_width, image_height, image_byte_size, rich_text_html_format, "
      "rich_text_rtf_content, rich_text_html_byte_size, rich_text_rtf_byte_size, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?17) "
      "ON CONFLICT(board_id, content_hash) DO UPDATE SET title = excluded.title, note = excluded.note, "
      "tags_json = excluded.tags_json, item_kind = excluded.item_kind, content = excluded.content, "
      "image_file_name = excluded.image_file_name, image_mime = excluded.image_mime, "
      "image_width = excluded.image_width, image_height = excluded.image_height, "
      "image_byte_size = excluded.image_byte_size, rich_text_html_format = excluded.rich_text_html_format, "
      "rich_text_rtf_content = excluded.rich_text_rtf_content, "
      "rich_text_html_byte_size = excluded.rich_text_html_byte_size, "
      "rich_text_rtf_byte_size = excluded.rich_text_rtf_byte_size, updated_at = excluded.updated_at",
      board_id, values.title, values.note, values.tags_json, item_kind_text(source.kind), source.content,
      values.content_hash, image_name, image_mime, source.image_width, source.image_height, source.image_byte_size,
      html, rtf, html_size, rtf_size, values.now);
  if (!upserted) return std::unexpected(std::move(upserted.error()));

  // The id is looked up by the conflict key because SQLite's last insert rowid does not change
  // when the upsert takes its update branch. query_count serves here to fetch one integer, which
  // is the id and not a count.
  auto ids = query_count(connection, "SELECT id FROM collection_items WHERE board_id = ?1 AND content_hash = ?2",
                         board_id, values.content_hash);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const auto item_id = static_cast<std::int64_t>(*ids);
  // An updated item may already have file rows. They go first, so that the loop below writes the
  // list afresh and does not append to it.
  if (auto cleared =
          execute_counting(connection, "DELETE FROM collection_file_items WHERE collection_item_id = ?1", item_id);
      !cleared) {
    return std::unexpected(std::move(cleared.error()));
  }
  if (is_image) {
    // What the history knew of the picture goes with it to the library: the
    // words OCR read in it and the program it came from (unless private).
    // Words or a source the saved item has already stay.
    auto carried = execute_counting(
        connection,
        "INSERT INTO image_search_index (source_type, item_id, ocr_text, source_app_label, status, indexed_at, "
        "updated_at) SELECT 'saved', ?1, COALESCE(isi.ocr_text, ci.ocr_text), "
        "CASE WHEN ci.source_app_private = 0 THEN ci.source_app_label END, "
        "CASE WHEN COALESCE(isi.ocr_text, ci.ocr_text) IS NULL THEN 'none' ELSE 'completed' END, "
        "CASE WHEN COALESCE(isi.ocr_text, ci.ocr_text) IS NOT NULL THEN COALESCE(isi.indexed_at, "
        "ci.ocr_updated_at, ?3) END, ?3 "
        "FROM clipboard_items ci LEFT JOIN image_search_index isi ON isi.source_type = 'history' "
        "AND isi.item_id = ci.id WHERE ci.id = ?2 "
        "ON CONFLICT(source_type, item_id) DO UPDATE SET "
        "status = CASE WHEN image_search_index.ocr_text IS NULL AND excluded.ocr_text IS NOT NULL "
        "THEN 'completed' ELSE image_search_index.status END, "
        "indexed_at = CASE WHEN image_search_index.ocr_text IS NULL AND excluded.ocr_text IS NOT NULL "
        "THEN excluded.indexed_at ELSE image_search_index.indexed_at END, "
        "ocr_text = COALESCE(image_search_index.ocr_text, excluded.ocr_text), "
        "source_app_label = COALESCE(image_search_index.source_app_label, excluded.source_app_label), "
        "updated_at = excluded.updated_at",
        item_id, source.id, values.now);
    if (!carried) return std::unexpected(std::move(carried.error()));
  }
  // Only file items have entries here. The stored position is the index in this list, counted from
  // 0.
  for (std::size_t position = 0; position < source.file_items.size(); ++position) {
    const HistoryFileItem& file = source.file_items[position];
    auto inserted = execute_counting(
        connection,
        "INSERT INTO collection_file_items (collection_item_id, file_path, file_name, extension, is_directory, "
        "size_bytes, exists_at_last_check, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        item_id, file.file_path, file.file_name, file.extension, file.is_directory, file.size_bytes,
        file.exists_at_last_check, static_cast<std::int64_t>(position));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  // Reading back before the commit means that a failed read also stops the save. The caller never
  // gets an error for an item that this function has committed.
  auto saved = find_board_item(connection, collection_images_dir, board_id, values.content_hash);
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return saved;
}

}  // namespace

// The separators are written even around empty parts, which keeps equal bytes in different parts
// apart: HTML "x" without RTF ends in "x", NUL, while RTF "x" without HTML ends in NUL, "x". A
// text item "hi" is hashed as kind, NUL, "hi" and three more NULs. Title, note, tags and image
// dimensions are left out, so changing them does not make a new item. Stored hashes depend on this
// byte order, and a change to it would stop old rows from matching.
std::string collection_item_content_hash(const CollectionHashInput& input) {
  const std::string_view kind = item_kind_text(input.kind);
  core::Sha256 digest;
  digest.update(kind).update_byte(0).update(input.content).update_byte(0);
  if (input.kind == ClipboardItemKind::image && input.image_file_name) digest.update(*input.image_file_name);
  digest.update_byte(0);
  const bool rich = input.kind == ClipboardItemKind::rich_text;
  if (rich && input.html) digest.update(*input.html);
  digest.update_byte(0);
  if (rich && input.rtf) digest.update(*input.rtf);
  if (input.kind == ClipboardItemKind::file && input.file_items != nullptr) {
    for (const auto& file : *input.file_items) {
      // The position goes in as decimal text, so the same paths in a different order give a
      // different hash.
      digest.update_byte(0).update(file.file_path).update_byte(0).update(std::to_string(file.position));
    }
  }
  return "collection:" + std::string(kind) + ":" + digest.finish_hex();
}

// Everything that can be refused cheaply is checked before the image copy, the one step that
// touches the disk outside the database. From there on, a failed write has to undo the copy.
RepositoryResult<std::optional<CollectionItem>> save_history_item_to_board(
    ClipboardRepository& repository, std::int64_t history_item_id, std::int64_t board_id, std::string_view title,
    std::string_view note, const std::vector<std::string>& tags) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // Asking for the board first answers NotFound before the item's parts are loaded or a file is
  // copied.
  auto exists = query_exists(connection, "SELECT EXISTS(SELECT 1 FROM collection_boards WHERE id = ?1)", board_id);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  auto source = read_history_source(connection, history_item_id);
  if (!source) return std::unexpected(std::move(source.error()));
  if (!*source) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  if (auto gathered = gather_parts(connection, repository.images_dir(), history_item_id, **source); !gathered) {
    return std::unexpected(std::move(gathered.error()));
  }

  SavedValues values;
  // The title is worked out from the file list as well as the content, so this has to come after
  // gather_parts.
  values.title = collection_item_title(title, (*source)->kind, (*source)->content, (*source)->file_items);
  values.note = normalize_collection_note(note);
  // Tags are normalized before they are encoded. A failure here returns while there is still no
  // copied file to clean up.
  auto tags_json = collection_tags_json(normalize_collection_tags(tags));
  if (!tags_json) return std::unexpected(std::move(tags_json.error()));
  values.tags_json = std::move(*tags_json);

  bool copied = false;
  if ((*source)->kind == ClipboardItemKind::image) {
    // The name can be dereferenced because gather_parts has already answered NotFound for an image
    // without one.
    auto copy = ensure_collection_image_copy(repository.images_dir(), repository.collection_images_dir(),
                                             *(*source)->image_file_name);
    if (!copy) return std::unexpected(std::move(copy.error()));
    copied = *copy;
  }
  // The input holds views and a pointer into *source, so the source must stay alive and unchanged
  // until the hash is returned.
  values.content_hash = collection_item_content_hash(CollectionHashInput{
      .kind = (*source)->kind,
      .content = (*source)->content,
      .image_file_name = (*source)->image_file_name,
      .html = (*source)->html,
      .rtf = (*source)->rtf,
      .file_items = &(*source)->file_items,
  });
  values.now = core::now_rfc3339_ms(repository.clock());

  auto saved = write_saved_item(connection, repository.collection_images_dir(), board_id, **source, values);
  // The result of the unlink is not looked at, so the caller still gets the error of the save
  // itself. A file that was there before this call stays, since another saved item may use it.
  if (!saved && copied) {
    // Nothing refers to a copy made for a save that did not happen.
    if (auto path = images::managed_image_path(repository.collection_images_dir(), *(*source)->image_file_name)) {
      ::unlink(path->c_str());
    }
  }
  return saved;
}

// The command form of the save: typed errors become text through collection_error_message, and a
// save that succeeds but finds no item to return becomes a fixed message.
core::Expected<CollectionItem, std::string> save_history_item_to_collection(
    ClipboardRepository& repository, std::int64_t history_item_id, std::int64_t board_id, const std::string& title,
    const std::string& note, const std::vector<std::string>& tags) {
  auto item = answer_or(save_history_item_to_board(repository, history_item_id, board_id, title, note, tags),
                        collection_error_message);
  if (!item) return std::unexpected(std::move(item.error()));
  if (!*item) return std::unexpected(std::string("コレクションへ保存できませんでした"));
  return std::move(**item);
}

}  // namespace marlovent::history
