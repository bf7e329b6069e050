/*
 * Reads, edits, uses and deletes the items saved on collection boards. The functions come in three
 * layers: inner reads take an already locked connection, store operations take the repository and
 * lock it themselves, and the command bodies at the end turn store errors into message text. Reads
 * of whole items go through one SELECT whose tail varies, then one row mapper, then a second query
 * for the item's file rows. Inner reads must therefore be called with the lock held, and they take
 * no lock of their own. Copy and paste use a separate payload read, which is the one that loads
 * the rich text parts.
 */
#include "history/collection_items.h"

#include <variant>

#include "core/time.h"
#include "history/boards.h"
#include "history/collection_rules.h"
#include "history/command_answer.h"
#include "history/item_reader.h"
#include "history/store_queries.h"
#include "core/text_helpers.h"
#include "images/image_cleanup.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"
#include "core/unicode_tables.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepository;
using storage::Connection;
using storage::RepositoryResult;

// The two part columns are asked only whether they are set: the parts can be
// megabytes each and only copy and paste read them.
constexpr std::string_view kItemSelect =
    "SELECT ci.id, ci.board_id, cb.name AS board_name, ci.item_kind, ci.title, ci.note, ci.tags_json, "
    "ci.content, ci.created_at, ci.updated_at, ci.last_used_at, ci.use_count, ci.image_file_name, "
    "ci.image_width, ci.image_height, ci.image_byte_size, ci.rich_text_html_format IS NOT NULL, "
    "ci.rich_text_rtf_content IS NOT NULL FROM collection_items ci JOIN collection_boards cb ON cb.id = ci.board_id";
// Columns are looked up by name, so the SELECT list can be reordered without touching the mapper.
// The key is the alias where there is one ("board_name"), the bare column name without its "ci."
// prefix, or the full text of an expression such as "ci.rich_text_html_format IS NOT NULL".
// Changing that expression's wording means changing the key in map_board_item_row too.
constexpr storage::SelectColumns kItem(kItemSelect);

// The id breaks ties between rows with equal positions, so the order of an item's files is the
// same on each read.
constexpr std::string_view kFileSelect =
    "SELECT id, file_path, file_name, extension, is_directory, size_bytes, exists_at_last_check, position "
    "FROM collection_file_items WHERE collection_item_id = ?1 ORDER BY position ASC, id ASC";
constexpr storage::SelectColumns kFile(kFileSelect);

// Loads the rich text parts themselves, unlike the item query, so it is kept to a single row by
// id.
constexpr std::string_view kPayloadSelect =
    "SELECT item_kind, content, image_file_name, rich_text_html_format, rich_text_rtf_content "
    "FROM collection_items WHERE id = ?1";
constexpr storage::SelectColumns kPayload(kPayloadSelect);

using Bound = std::variant<std::int64_t, std::string>;

// Every item of the item query with `tail`, each with its file rows.
RepositoryResult<std::vector<CollectionItem>> select_items(Connection& connection,
                                                           const std::filesystem::path& collection_images_dir,
                                                           std::string_view tail, const std::vector<Bound>& values) {
  // The tail is appended as it stands, so it must start with a space and contain only fixed SQL.
  // Anything that comes from a caller goes through `values`.
  std::vector<CollectionItem> items;
  {
    // The inner block ends the item statement before the file queries below start on the same
    // connection.
    auto statement = connection.prepare(std::string(kItemSelect) + std::string(tail));
    if (!statement) return storage::database_failure(std::move(statement.error()));
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQL parameters count from 1 and the vector from 0. The tails use plain "?" marks, which
      // are numbered from left to right, so values must be listed in the order their marks appear.
      const int index = static_cast<int>(i) + 1;
      // The visit picks the bind overload for whichever type the variant holds, an integer or a
      // string.
      auto bound = std::visit([&](const auto& value) { return statement->bind(index, value); }, values[i]);
      if (!bound) return storage::database_failure(std::move(bound.error()));
    }
    for (;;) {
      auto row = statement->step();
      if (!row) return storage::database_failure(std::move(row.error()));
      if (!*row) break;
      auto item = map_board_item_row(*statement, collection_images_dir);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
  }
  // Runs one extra query per item, whatever its kind; an item without file rows gets an empty
  // list. A full listing of 500 items therefore makes 501 queries under one lock.
  for (auto& item : items) {
    auto files = read_board_item_files(connection, item.id);
    if (!files) return std::unexpected(std::move(files.error()));
    item.file_items = std::move(*files);
  }
  return items;
}

// Returns the first match, or none when nothing matched. The tails passed here carry no LIMIT, so
// they should select by something that identifies a single row.
RepositoryResult<std::optional<CollectionItem>> select_one_item(Connection& connection,
                                                                const std::filesystem::path& collection_images_dir,
                                                                std::string_view tail,
                                                                const std::vector<Bound>& values) {
  auto items = select_items(connection, collection_images_dir, tail, values);
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return std::optional<CollectionItem>{};
  return std::optional<CollectionItem>(std::move(items->front()));
}

RepositoryResult<bool> board_exists(Connection& connection, std::int64_t board_id) {
  return query_exists(connection, "SELECT EXISTS(SELECT 1 FROM collection_boards WHERE id = ?1)", board_id);
}

}  // namespace

core::Json to_json_value(const CollectionItem& item) { return core::encode_record(item); }

// Works only on a row produced by kItemSelect, since the positions come from kItem. The file list
// is not filled here; select_items adds it afterwards.
RepositoryResult<CollectionItem> map_board_item_row(const storage::Statement& row,
                                                    const std::filesystem::path& collection_images_dir) {
  CollectionItem item;
  std::string kind;
  std::optional<std::string> tags_json;
  std::optional<std::string> image_file_name;
  RowReader reader;
  reader.take(row.get_int64(kItem["id"]), item.id);
  reader.take(row.get_int64(kItem["board_id"]), item.board_id);
  reader.take(row.get_text(kItem["board_name"]), item.board_name);
  reader.take(row.get_text(kItem["item_kind"]), kind);
  reader.take(row.get_text(kItem["title"]), item.title);
  reader.take(row.get_text(kItem["note"]), item.note);
  reader.take(row.get_optional_text(kItem["tags_json"]), tags_json);
  reader.take(row.get_text(kItem["content"]), item.content);
  reader.take(row.get_text(kItem["created_at"]), item.created_at);
  reader.take(row.get_text(kItem["updated_at"]), item.updated_at);
  reader.take(row.get_optional_text(kItem["last_used_at"]), item.last_used_at);
  reader.take(row.get_int64(kItem["use_count"]), item.use_count);
  reader.take(row.get_optional_text(kItem["image_file_name"]), image_file_name);
  reader.take(row.get_optional_int64(kItem["image_width"]), item.image_width);
  reader.take(row.get_optional_int64(kItem["image_height"]), item.image_height);
  reader.take(row.get_optional_int64(kItem["image_byte_size"]), item.image_byte_size);
  reader.take(row.get_bool(kItem["ci.rich_text_html_format IS NOT NULL"]), item.rich_text_has_html);
  reader.take(row.get_bool(kItem["ci.rich_text_rtf_content IS NOT NULL"]), item.rich_text_has_rtf);
  // One check covers all the reads above. It has to come before kind, tags_json and
  // image_file_name are used, because after a failed read they may still be empty.
  if (auto& failure = reader.failure()) return storage::database_failure(std::move(*failure));
  item.item_kind = item_kind_from_db(kind);
  // A NULL tags column gives an empty list and is not treated as an error.
  item.tags = tags_json ? parse_json_string_list(*tags_json) : std::vector<std::string>{};
  // The table holds only a file name, and the full path is built on each read from the current
  // images directory. When managed_image_path yields nothing for the name, the item is still
  // returned, just without an image path.
  if (image_file_name) {
    if (auto path = images::managed_image_path(collection_images_dir, *image_file_name)) {
      item.image_file_path = path_to_string_lossy(*path);
    }
  }
  return item;
}

RepositoryResult<std::vector<HistoryFileItem>> read_board_item_files(Connection& connection, std::int64_t item_id) {
  auto statement = connection.prepare(kFileSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, item_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<HistoryFileItem> files;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    // Running out of rows is the normal exit, so an item with no files, or an unknown item id,
    // gives an empty list.
    if (!*row) return files;
    HistoryFileItem file;
    RowReader reader;
    std::optional<std::int64_t> exists;
    reader.take(statement->get_int64(kFile["id"]), file.id);
    reader.take(statement->get_text(kFile["file_path"]), file.file_path);
    reader.take(statement->get_text(kFile["file_name"]), file.file_name);
    reader.take(statement->get_optional_text(kFile["extension"]), file.extension);
    reader.take(statement->get_bool(kFile["is_directory"]), file.is_directory);
    reader.take(statement->get_optional_int64(kFile["size_bytes"]), file.size_bytes);
    reader.take(statement->get_optional_int64(kFile["exists_at_last_check"]), exists);
    reader.take(statement->get_int64(kFile["position"]), file.position);
    if (auto& failure = reader.failure()) return storage::database_failure(std::move(*failure));
    // A NULL means the column holds no answer, so the field keeps its initial value instead of
    // being set to false.
    if (exists) file.exists_at_last_check = *exists != 0;
    files.push_back(std::move(file));
  }
}

RepositoryResult<std::optional<CollectionItem>> read_board_item(Connection& connection,
                                                                const std::filesystem::path& collection_images_dir,
                                                                std::int64_t item_id) {
  return select_one_item(connection, collection_images_dir, " WHERE ci.id = ?", {item_id});
}

// Looks up an item by its content within one board; the same hash on another board is not a match.
RepositoryResult<std::optional<CollectionItem>> find_board_item(Connection& connection,
                                                                const std::filesystem::path& collection_images_dir,
                                                                std::int64_t board_id, std::string_view content_hash) {
  return select_one_item(connection, collection_images_dir, " WHERE ci.board_id = ? AND ci.content_hash = ?",
                         {board_id, std::string(content_hash)});
}

// Builds the tail and the value list side by side, so each "?" added must be matched by a value in
// the same order. For board 7 and the query "Foo" the values are 7, then "%foo%" four times, then
// 500: six values for six marks. With no board and an empty needle there is no WHERE at all, and
// only the limit is bound.
RepositoryResult<std::vector<CollectionItem>> list_board_items(ClipboardRepository& repository,
                                                               std::optional<std::int64_t> board_id,
                                                               std::string_view query) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The columns are compared through LOWER, so the needle has to be lower case as well or capitals
  // in the query would never match.
  const std::string needle = core::unicode_lowercase(core::collapse_whitespace(query));
  std::string tail;
  std::vector<Bound> values;
  if (board_id) {
    tail += " WHERE ci.board_id = ?";
    values.emplace_back(*board_id);
  }
  if (!needle.empty()) {
    // The needle is only ever bound: its "%" and "_" are LIKE's own.
    tail += board_id ? " AND " : " WHERE ";
    // The parentheses keep the OR terms together. Without them, AND would bind to the title term
    // alone and the other three would match items on other boards. A NULL tags_json makes its own
    // term NULL, which does not stop the other terms from matching.
    tail +=
        "(LOWER(ci.title) LIKE ? OR LOWER(ci.note) LIKE ? OR LOWER(ci.tags_json) LIKE ? "
        "OR LOWER(ci.content) LIKE ?)";
    const std::string pattern = "%" + needle + "%";
    for (int i = 0; i < 4; ++i) values.emplace_back(pattern);
  }
  // "IS NULL" is 0 for used items and 1 for unused ones, so ascending order puts the used ones
  // first. Unused items all tie on last_used_at and fall through to updated_at, and the id settles
  // whatever is left, which keeps the cut at the limit stable.
  tail += " ORDER BY ci.last_used_at IS NULL ASC, ci.last_used_at DESC, ci.updated_at DESC, ci.id DESC LIMIT ?";
  values.emplace_back(COLLECTION_ITEM_LIST_LIMIT);
  return select_items(**guard, repository.collection_images_dir(), tail, values);
}

// Sets title, note, tags and board in one UPDATE, so moving an item to another board is the same
// operation as editing it. The checks, the write and the read back all happen under one lock, so
// no other user of that lock can change the item in between.
RepositoryResult<std::optional<CollectionItem>> update_board_item_metadata(ClipboardRepository& repository,
                                                                           std::int64_t item_id, std::int64_t board_id,
                                                                           std::string_view title,
                                                                           std::string_view note,
                                                                           const std::vector<std::string>& tags) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // Checked first so that an unknown board is reported as NotFound before anything is written.
  auto exists = board_exists(connection, board_id);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return std::unexpected(storage::ClipboardRepositoryError::not_found());

  // The stored kind and content are fetched because collection_item_title works from them as well
  // as from the requested title. The same read shows whether the item exists.
  std::string kind;
  std::string content;
  {
    constexpr std::string_view kKindContentSelect =
        "SELECT item_kind, content FROM collection_items WHERE id = ?1";
    constexpr storage::SelectColumns kKindContent(kKindContentSelect);
    auto statement = connection.prepare(kKindContentSelect);
    if (!statement) return storage::database_failure(std::move(statement.error()));
    if (auto bound = statement->bind_int64(1, item_id); !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) return std::unexpected(storage::ClipboardRepositoryError::not_found());
    auto kind_text = statement->get_text(kKindContent["item_kind"]);
    if (!kind_text) return storage::database_failure(std::move(kind_text.error()));
    auto content_text = statement->get_text(kKindContent["content"]);
    if (!content_text) return storage::database_failure(std::move(content_text.error()));
    // Both texts are moved into the outer variables because the statement ends with this block,
    // before the UPDATE runs.
    kind = std::move(*kind_text);
    content = std::move(*content_text);
  }
  const std::string new_title = collection_item_title(title, item_kind_from_db(kind), content, {});
  // The tags are normalised and encoded before the UPDATE, so a failure here leaves the row as it
  // was.
  auto tags_json = collection_tags_json(normalize_collection_tags(tags));
  if (!tags_json) return std::unexpected(std::move(tags_json.error()));
  // Leaves created_at, last_used_at and use_count alone: an edit does not count as a use. In the
  // list, the new updated_at moves the item only among those with the same last_used_at, which
  // includes all the unused ones.
  auto changed = execute_counting(connection,
                                  "UPDATE collection_items SET board_id = ?1, title = ?2, note = ?3, tags_json = ?4, "
                                  "updated_at = ?5 WHERE id = ?6",
                                  board_id, new_title, normalize_collection_note(note), *tags_json, now, item_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed == 0) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  // Reading the row again gives the caller the values as stored, including the name of the board
  // the item is on now.
  return read_board_item(connection, repository.collection_images_dir(), item_id);
}

RepositoryResult<bool> delete_board_item(ClipboardRepository& repository, std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // The image name must be read before the DELETE, since the row that holds it is gone afterwards.
  // The list is empty for an item without an image and for an unknown id.
  auto names = query_texts(connection,
                           "SELECT image_file_name FROM collection_items WHERE id = ?1 AND image_file_name IS NOT NULL",
                           item_id);
  if (!names) return std::unexpected(std::move(names.error()));
  auto deleted = execute_counting(connection, "DELETE FROM collection_items WHERE id = ?1", item_id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The clean-up follows the DELETE so that the removed row no longer counts as a holder of the
  // file. It is skipped when no row went or no image was named.
  if (*deleted > 0 && !names->empty()) {
    // The item is gone whatever the clean-up meets: a copy it leaves behind
    // is unreferenced and harmless.
    (void)images::remove_unreferenced_collection_images(connection, repository.collection_images_dir(), *names);
  }
  // An unknown id answers false and is not an error, unlike in update_board_item_metadata.
  return *deleted > 0;
}

// Marks the item as just used, which moves it towards the top of the list order. An unknown id
// gives an empty optional, not NotFound.
RepositoryResult<std::optional<CollectionItem>> record_board_item_use(ClipboardRepository& repository,
                                                                      std::int64_t item_id) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The count is raised inside the statement, so no earlier read of use_count is needed.
  // updated_at stays the same because using an item does not edit it.
  auto changed = execute_counting(
      **guard, "UPDATE collection_items SET last_used_at = ?1, use_count = use_count + 1 WHERE id = ?2", now, item_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed == 0) return std::optional<CollectionItem>{};
  return read_board_item(**guard, repository.collection_images_dir(), item_id);
}

// Builds the clipboard payload that fits the item's stored kind. The lock lasts until return, so
// the item row and its file rows are read as one consistent state.
RepositoryResult<std::optional<ClipboardPayload>> read_board_item_payload(ClipboardRepository& repository,
                                                                          std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  auto statement = connection.prepare(kPayloadSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, item_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<ClipboardPayload>{};
  auto kind = statement->get_text(kPayload["item_kind"]);
  auto content = statement->get_text(kPayload["content"]);
  auto image_file_name = statement->get_optional_text(kPayload["image_file_name"]);
  auto html = statement->get_optional_text(kPayload["rich_text_html_format"]);
  auto rtf = statement->get_optional_text(kPayload["rich_text_rtf_content"]);
  // Each column is checked before any is used, so a failed read fails the whole call even when the
  // item's kind would not need that column.
  if (!kind) return storage::database_failure(std::move(kind.error()));
  if (!content) return storage::database_failure(std::move(content.error()));
  if (!image_file_name) return storage::database_failure(std::move(image_file_name.error()));
  if (!html) return storage::database_failure(std::move(html.error()));
  if (!rtf) return storage::database_failure(std::move(rtf.error()));

  switch (item_kind_from_db(*kind)) {
    case ClipboardItemKind::text: return ClipboardPayload{ClipboardPayload::Text{std::move(*content)}};
    // Either rich text part may be NULL in the table; it is passed on as an empty optional beside
    // the plain text.
    case ClipboardItemKind::rich_text:
      return ClipboardPayload{ClipboardPayload::RichText{RichTextPayload{
          .plain_text = std::move(*content), .html_format = std::move(*html), .rtf_content = std::move(*rtf)}}};
    // An item with no stored image name still gives an image payload, with the path left at its
    // initial value. The code that writes the clipboard has to handle that case.
    case ClipboardItemKind::image: {
      ClipboardPayload::Image image;
      if (*image_file_name) {
        image.path = images::managed_image_path(repository.collection_images_dir(), **image_file_name);
      }
      return ClipboardPayload{std::move(image)};
    }
    case ClipboardItemKind::file: {
      auto files = read_board_item_files(connection, item_id);
      if (!files) return std::unexpected(std::move(files.error()));
      ClipboardPayload::Files list;
      // Paths keep the position order of the query. The stored exists_at_last_check flag is not
      // consulted, so files that were missing at the last check are listed too.
      for (const auto& file : *files) list.paths.emplace_back(file.file_path);
      return ClipboardPayload{std::move(list)};
    }
  }
  // Reached only if the kind is none of the four cases above; callers then see the same answer as
  // for an unknown id.
  return std::optional<ClipboardPayload>{};
}

// Takes the store's lock twice, once for the payload and once for counting the use, and releases
// it in between. Clipboard work in `write` therefore does not block other store users, and `write`
// may itself call operations that lock the store.
core::Expected<CollectionItem, std::string> output_collection_item(
    ClipboardRepository& repository, std::int64_t item_id,
    const std::function<std::optional<std::string>(const ClipboardPayload&)>& write) {
  // The same text collection_error_message gives for NotFound, so an empty optional and a NotFound
  // error read alike to the user. Change the two together.
  constexpr std::string_view kNotFound = "コレクション項目が見つかりませんでした";
  auto payload = answer_or(read_board_item_payload(repository, item_id), collection_error_message);
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (!*payload) return std::unexpected(std::string(kNotFound));
  // A failed write returns here, before the use is counted, so use_count and last_used_at reflect
  // only successful copies and pastes.
  if (auto failure = write(**payload)) return std::unexpected(std::move(*failure));
  auto item = answer_or(record_board_item_use(repository, item_id), collection_error_message);
  if (!item) return std::unexpected(std::move(item.error()));
  // The item can be deleted while `write` runs, as the store is not locked then. In that case the
  // clipboard has already been written, but the answer is the not-found message.
  if (!*item) return std::unexpected(std::string(kNotFound));
  return std::move(**item);
}

// No board id means items from all boards, and an empty result is a success, not an error.
core::Expected<std::vector<CollectionItem>, std::string> list_collection_items(ClipboardRepository& repository,
                                                                              std::optional<std::int64_t> board_id,
                                                                              const std::string& query) {
  return answer_or(list_board_items(repository, board_id, query), collection_error_message);
}

// An unknown board and an unknown item both arrive as NotFound and so give the same message.
core::Expected<CollectionItem, std::string> update_collection_item_metadata(ClipboardRepository& repository,
                                                                           std::int64_t id, std::int64_t board_id,
                                                                           const std::string& title,
                                                                           const std::string& note,
                                                                           const std::vector<std::string>& tags) {
  auto item =
      answer_or(update_board_item_metadata(repository, id, board_id, title, note, tags), collection_error_message);
  if (!item) return std::unexpected(std::move(item.error()));
  if (!*item) return std::unexpected(std::string("コレクション項目が見つかりませんでした"));
  return std::move(**item);
}

core::Expected<DeleteResult, std::string> delete_collection_item(ClipboardRepository& repository, std::int64_t id) {
  auto deleted = answer_or(delete_board_item(repository, id), collection_error_message);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // Deleting an id that no longer exists is a successful call with deleted set to false; only a
  // store failure becomes an error message.
  return DeleteResult{.deleted = *deleted};
}

}  // namespace marlovent::history
