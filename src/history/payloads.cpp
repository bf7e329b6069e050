/*
 * Reads stored items back in the form an output action needs: a payload by kind, the newest id,
 * plain text or file paths. Each public function locks the repository, runs its query on the
 * guarded connection and passes that same connection to its helpers, which take no lock
 * themselves. An id without a row is a successful result, NotFound or an empty optional, while
 * lock and database failures come back as errors.
 */
#include "history/payloads.h"

#include "history/file_items.h"
#include "history/item_records.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

// The caller must already hold the repository lock. The true argument asks the enrichment for the
// existence refresh. An id that is absent from the returned map gives an empty list, not an error,
// so a file item without child rows still counts as a file item.
storage::RepositoryResult<std::vector<std::filesystem::path>> refreshed_file_paths(storage::Connection& connection,
                                                                                   std::int64_t id) {
  auto map = file_item_enrichment(connection, {id}, true);
  if (!map) return std::unexpected(std::move(map.error()));
  std::vector<std::filesystem::path> paths;
  if (auto found = map->find(id); found != map->end()) {
    for (const auto& file : found->second) paths.emplace_back(file.file_path);
  }
  return paths;
}

}  // namespace

// The stored kind decides which alternative is filled, and the item row is read first because the
// child tables are needed only for files and rich text.
storage::RepositoryResult<ClipboardPayload> read_paste_payload(storage::ClipboardRepository& repository,
                                                               std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  constexpr std::string_view kPayloadSelect =
      "SELECT item_kind, content, image_file_name FROM clipboard_items WHERE id = ?1";
  // Column positions are looked up by name in the very text that is prepared, so reordering the
  // select cannot make the reads below pick the wrong column.
  constexpr storage::SelectColumns kPayload(kPayloadSelect);
  auto statement = connection.prepare(kPayloadSelect);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  // Only a completed step without a row means that the id is unknown; a failed step has already
  // returned as an error above.
  if (!*row) return ClipboardPayload{ClipboardPayload::NotFound{}};
  auto kind = statement->get_text(kPayload["item_kind"]);
  if (!kind) return database_failure(std::move(kind.error()));
  auto content = statement->get_text(kPayload["content"]);
  if (!content) return database_failure(std::move(content.error()));
  auto name = statement->get_optional_text(kPayload["image_file_name"]);
  if (!name) return database_failure(std::move(name.error()));

  // The lenient parser is used here, so a row whose kind is not recognised is pasted as its plain
  // content.
  switch (item_kind_from_db(*kind)) {
    case ClipboardItemKind::image: {
      std::optional<std::filesystem::path> path;
      // The row holds just a file name, which is resolved against the images folder. With a NULL
      // name the path stays empty and the result is still an Image, so callers have to check the
      // path.
      if (*name) path = images::managed_image_path(repository.images_dir(), **name);
      return ClipboardPayload{ClipboardPayload::Image{std::move(path)}};
    }
    case ClipboardItemKind::file: {
      auto paths = refreshed_file_paths(connection, id);
      if (!paths) return std::unexpected(std::move(paths.error()));
      return ClipboardPayload{ClipboardPayload::Files{std::move(*paths)}};
    }
    case ClipboardItemKind::rich_text: {
      auto payload = read_rich_text_payload(connection, id);
      if (!payload) return std::unexpected(std::move(payload.error()));
      if (*payload) return ClipboardPayload{ClipboardPayload::RichText{std::move(**payload)}};
      // A rich-text item without a stored payload degrades to its plain content instead of
      // failing. The move is fine because each path through the switch uses content at most once.
      return ClipboardPayload{ClipboardPayload::Text{std::move(*content)}};
    }
    case ClipboardItemKind::text: break;
  }
  return ClipboardPayload{ClipboardPayload::Text{std::move(*content)}};
}

storage::RepositoryResult<std::optional<std::int64_t>> read_newest_item_id(storage::ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The id breaks ties between equal copy times: if items 7 and 9 share the latest time, 9 is
  // returned.
  auto statement = (*guard)->prepare("SELECT id FROM clipboard_items ORDER BY last_copied_at DESC, id DESC LIMIT 1");
  if (!statement) return database_failure(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return std::optional<std::int64_t>{};
  auto id = statement->get_int64(0);
  if (!id) return database_failure(std::move(id.error()));
  return std::optional<std::int64_t>(*id);
}

storage::RepositoryResult<std::optional<std::string>> read_item_text_content(storage::ClipboardRepository& repository,
                                                                             std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The kind is filtered in the query, so an unknown id and an image or file item both end as no
  // row and cannot be told apart by the caller.
  auto statement = (*guard)->prepare(
      "SELECT content FROM clipboard_items WHERE id = ?1 AND item_kind IN ('text', 'rich_text')");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  auto content = statement->get_text(0);
  if (!content) return database_failure(std::move(content.error()));
  return std::optional<std::string>(std::move(*content));
}

storage::RepositoryResult<std::optional<std::vector<std::filesystem::path>>> read_file_item_paths(
    storage::ClipboardRepository& repository, std::int64_t id) {
  using Result = std::optional<std::vector<std::filesystem::path>>;
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare("SELECT item_kind FROM clipboard_items WHERE id = ?1");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return Result{};
  auto kind = statement->get_text(0);
  if (!kind) return database_failure(std::move(kind.error()));
  // An empty optional means that the item is missing or not a file item; a file item without child
  // rows gives a present but empty list.
  if (*kind != "file") return Result{};
  auto paths = refreshed_file_paths(connection, id);
  if (!paths) return std::unexpected(std::move(paths.error()));
  return Result(std::move(*paths));
}

}  // namespace marlovent::history
