/*
 * Captures what the disk says of copied paths, stores that as rows of clipboard_file_items, and
 * reads the rows back grouped by item. Capture needs no database: collect_file_item_metadata
 * builds the records that insert_file_items later writes under an item id. Reading goes through
 * file_item_enrichment, also for a single item, so the column order and sorting are set in one
 * place. Whether a file exists is a stored flag; it is as old as the last capture or refresh that
 * wrote it. Nothing here opens a transaction, so a caller that needs all or nothing must supply
 * one.
 */
#include "history/file_items.h"

#include <sys/stat.h>

#include <limits>

#include "core/perf_log.h"
#include "core/utf8.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

// The most ids put into one IN list, as each takes a bound parameter and SQLite limits how many a
// statement may have. 1,200 ids run as queries of 500, 500 and 200.
constexpr std::size_t kChunkSize = 500;

// lstat looks at the link itself, so a link whose target is gone still counts as present. Any
// failure gives false, a folder that may not be searched as much as a missing file.
bool metadata_readable(const std::string& path, struct stat* info) { return ::lstat(path.c_str(), info) == 0; }

// None when the path has no usable last name: "/a/b/" ends in an empty component, and "/a/.." in a
// dot name.
std::optional<std::string> last_component(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return core::to_valid_utf8_lossy(name);
}

// Takes what follows the last dot: "archive.tar.gz" gives "gz". A leading dot marks a hidden file,
// so ".profile" has none, nor has "name." with nothing after the dot. Blanks only decide whether
// there is an extension; the one returned is not trimmed.
std::optional<std::string> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (core::trim_unicode_whitespace(extension).empty()) return std::nullopt;
  return std::string(extension);
}

// The file rows of some items; the ids follow as "IN (?, ...)".
constexpr std::string_view kFileRowSelect =
    "SELECT clipboard_item_id, id, file_path, file_name, extension, is_directory, size_bytes, "
    "exists_at_last_check, position FROM clipboard_file_items WHERE clipboard_item_id IN (";
// Finds a column's place by its name in the SELECT text itself, so reordering the columns there
// needs no change in read_file_row.
constexpr storage::SelectColumns kFileRow(kFileRowSelect);

// Reads each column before filling in the record, so item_id is written only when the whole row
// could be read. The owner comes back separately because the record has no member set from it
// here.
storage::RepositoryResult<HistoryFileItem> read_file_row(const storage::Statement& row, std::int64_t& item_id) {
  HistoryFileItem item;
  auto owner = row.get_int64(kFileRow["clipboard_item_id"]);
  if (!owner) return database_failure(std::move(owner.error()));
  auto id = row.get_int64(kFileRow["id"]);
  if (!id) return database_failure(std::move(id.error()));
  auto path = row.get_text(kFileRow["file_path"]);
  if (!path) return database_failure(std::move(path.error()));
  auto name = row.get_text(kFileRow["file_name"]);
  if (!name) return database_failure(std::move(name.error()));
  auto extension = row.get_optional_text(kFileRow["extension"]);
  if (!extension) return database_failure(std::move(extension.error()));
  auto directory = row.get_bool(kFileRow["is_directory"]);
  if (!directory) return database_failure(std::move(directory.error()));
  auto size = row.get_optional_int64(kFileRow["size_bytes"]);
  if (!size) return database_failure(std::move(size.error()));
  auto exists = row.get_optional_int64(kFileRow["exists_at_last_check"]);
  if (!exists) return database_failure(std::move(exists.error()));
  auto position = row.get_int64(kFileRow["position"]);
  if (!position) return database_failure(std::move(position.error()));
  item_id = *owner;
  item.id = *id;
  item.file_path = std::move(*path);
  item.file_name = std::move(*name);
  item.extension = std::move(*extension);
  item.is_directory = *directory;
  item.size_bytes = *size;
  // A NULL leaves the flag unset, which means never checked and is not the same as false.
  if (*exists) item.exists_at_last_check = **exists != 0;
  item.position = *position;
  return item;
}

}  // namespace

std::optional<CapturedFileItem> file_item_metadata_from_path(std::int64_t position,
                                                             const std::filesystem::path& path) {
  // Stored exactly as given: a name may end in a space, and a trimmed path
  // names another file (or none). Only a path of nothing but blanks is none.
  std::string text = core::to_valid_utf8_lossy(path.string());
  if (core::trim_unicode_whitespace(text).empty()) return std::nullopt;
  CapturedFileItem item;
  item.file_path = std::move(text);
  item.position = position;
  struct stat info {};
  // The lookup uses the path as given, not the stored text: where invalid bytes became U+FFFD, the
  // text would name another file.
  if (!metadata_readable(path.string(), &info)) {
    item.exists_at_last_check = false;
  } else {
    item.exists_at_last_check = true;
    item.is_directory = S_ISDIR(info.st_mode);
    // A size is kept for neither folders nor links, as lstat reports the size of the directory
    // entry or link and not of the contents behind it. It stays unset then, which differs from 0
    // for an empty file.
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && info.st_size >= 0) {
      item.size_bytes = static_cast<std::int64_t>(info.st_size);
    }
  }
  const auto name = last_component(path);
  // The name is never blank: for "/" or a name made of blanks, the whole path takes its place.
  item.file_name = (name && !core::trim_unicode_whitespace(*name).empty()) ? *name : item.file_path;
  // A folder called "photos.old" gets no extension, and neither does a path that fell back to its
  // full text as name.
  if (!item.is_directory && name) item.extension = extension_of(*name);
  return item;
}

std::vector<CapturedFileItem> collect_file_item_metadata(const std::vector<std::filesystem::path>& paths) {
  std::vector<CapturedFileItem> items;
  items.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The position is the index in the input, so with a blank second path of three the records
    // carry 0 and 2. Readers may rely on the order but not on gapless numbers.
    if (auto item = file_item_metadata_from_path(static_cast<std::int64_t>(i), paths[i])) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

std::string join_file_paths(const std::vector<CapturedFileItem>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += items[i].file_path;
  }
  return out;
}

// One prepared statement serves all records. The first failure ends the loop, and rows already
// inserted stay unless the caller rolls them back.
storage::RepositoryResult<void> insert_file_items(storage::Connection& connection, std::int64_t item_id,
                                                  const std::vector<CapturedFileItem>& items) {
  auto statement = connection.prepare(
      "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, extension, is_directory, "
      "size_bytes, exists_at_last_check, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!statement) return database_failure(std::move(statement.error()));
  for (const auto& item : items) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before bind_all on each round.
    statement->reset();
    auto bound = statement->bind_all(item_id, item.file_path, item.file_name, item.extension, item.is_directory,
                                     item.size_bytes, item.exists_at_last_check, item.position);
    if (!bound) return database_failure(std::move(bound.error()));
    if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  }
  return {};
}

storage::RepositoryResult<std::optional<std::int64_t>> find_file_item_id_by_content_hash(
    storage::Connection& connection, std::string_view content_hash) {
  auto statement = connection.prepare("SELECT id FROM clipboard_items WHERE content_hash = ?1");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, content_hash); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  // No match is a success holding an empty optional, so callers can tell it from a failed query.
  // Only the first matching row is read.
  if (!*row) return std::optional<std::int64_t>{};
  auto id = statement->get_int64(0);
  if (!id) return database_failure(std::move(id.error()));
  return std::optional<std::int64_t>(*id);
}

std::string sql_placeholders(std::size_t n) {
  std::string out;
  // Enough for n marks and n - 1 commas: for 3 the text "?,?,?" takes 5 of the 6 characters.
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('?');
  }
  return out;
}

// Works in two passes: first the rows of all chunks are gathered in the map, then, if asked, the
// flags are checked and written. Pass distinct ids: IN matches a repeated id once within a chunk,
// but a repeat in a later chunk appends the same rows again.
storage::RepositoryResult<std::unordered_map<std::int64_t, std::vector<HistoryFileItem>>> file_item_enrichment(
    storage::Connection& connection, const std::vector<std::int64_t>& item_ids, bool refresh_exists) {
  const core::PerfSpan span = core::start_perf_span("file_item_enrichment");
  std::unordered_map<std::int64_t, std::vector<HistoryFileItem>> map;
  std::size_t file_count = 0;
  for (std::size_t start = 0; start < item_ids.size(); start += kChunkSize) {
    const std::size_t count = std::min(kChunkSize, item_ids.size() - start);
    std::string sql(kFileRowSelect);
    sql += sql_placeholders(count);
    // The sort puts an item's rows in position order, and push_back below keeps it; the row id
    // settles equal positions so the order is stable.
    sql += ") ORDER BY clipboard_item_id ASC, position ASC, id ASC";
    auto statement = connection.prepare(sql);
    if (!statement) return database_failure(std::move(statement.error()));
    for (std::size_t i = 0; i < count; ++i) {
      // SQLite numbers parameters from 1 in every statement, so in the second chunk parameter 1
      // takes item_ids[500].
      if (auto bound = statement->bind_int64(static_cast<int>(i + 1), item_ids[start + i]); !bound) {
        return database_failure(std::move(bound.error()));
      }
    }
    for (;;) {
      auto row = statement->step();
      if (!row) return database_failure(std::move(row.error()));
      if (!*row) break;
      std::int64_t owner = 0;
      auto item = read_file_row(*statement, owner);
      if (!item) return std::unexpected(std::move(item.error()));
      map[owner].push_back(std::move(*item));
      ++file_count;
    }
  }
  if (refresh_exists) {
    std::vector<std::pair<std::int64_t, bool>> changed;
    for (auto& [owner, files] : map) {
      for (auto& file : files) {
        struct stat info {};
        const bool exists = metadata_readable(file.file_path, &info);
        // Only flags that differ are queued. A stored true for a file now gone is written as
        // false, an unset flag is written either way, and a true that still holds costs no write.
        if (!file.exists_at_last_check || *file.exists_at_last_check != exists) changed.emplace_back(file.id, exists);
        // The answer gets the fresh value too, so it agrees with what is written below.
        file.exists_at_last_check = exists;
      }
    }
    // With nothing changed no UPDATE is even prepared, and the call stays a pure read.
    if (!changed.empty()) {
      auto update = connection.prepare("UPDATE clipboard_file_items SET exists_at_last_check = ?1 WHERE id = ?2");
      if (!update) return database_failure(std::move(update.error()));
      for (const auto& [id, exists] : changed) {
        update->reset();
        if (auto bound = update->bind_all(exists, id); !bound) return database_failure(std::move(bound.error()));
        if (auto ran = update->run(); !ran) return database_failure(std::move(ran.error()));
      }
    }
  }
  // Reached only on success; an error return above leaves before the counts are reported.
  core::finish_perf_span(span, {{"item_count", std::to_string(item_ids.size())},
                                {"file_item_count", std::to_string(file_count)},
                                {"refresh_exists", refresh_exists ? "true" : "false"}});
  return map;
}

// Gathers the fresh flag of every row first and writes afterwards. The inner block ends the SELECT
// before the first UPDATE, so the table is not changed while it is still being stepped through.
storage::RepositoryResult<void> refresh_file_item_existence(storage::Connection& connection) {
  std::vector<std::pair<std::int64_t, bool>> rows;
  {
    constexpr std::string_view kFilePathSelect =
        "SELECT id, file_path FROM clipboard_file_items";
    constexpr storage::SelectColumns kFilePath(kFilePathSelect);
    auto statement = connection.prepare(kFilePathSelect);
    if (!statement) return database_failure(std::move(statement.error()));
    for (;;) {
      auto row = statement->step();
      if (!row) return database_failure(std::move(row.error()));
      if (!*row) break;
      auto id = statement->get_int64(kFilePath["id"]);
      if (!id) return database_failure(std::move(id.error()));
      auto path = statement->get_text(kFilePath["file_path"]);
      if (!path) return database_failure(std::move(path.error()));
      struct stat info {};
      rows.emplace_back(*id, metadata_readable(*path, &info));
    }
  }
  auto update = connection.prepare("UPDATE clipboard_file_items SET exists_at_last_check = ?1 WHERE id = ?2");
  if (!update) return database_failure(std::move(update.error()));
  for (const auto& [id, exists] : rows) {
    update->reset();
    if (auto bound = update->bind_all(exists, id); !bound) return database_failure(std::move(bound.error()));
    if (auto ran = update->run(); !ran) return database_failure(std::move(ran.error()));
  }
  return {};
}

// Passes false for the refresh, so this neither touches the disk nor writes; the flags come back
// as stored.
storage::RepositoryResult<std::vector<HistoryFileItem>> read_file_items_of(storage::Connection& connection,
                                                                          std::int64_t item_id) {
  auto map = file_item_enrichment(connection, {item_id}, false);
  if (!map) return std::unexpected(std::move(map.error()));
  auto found = map->find(item_id);
  // An item without file rows is absent from the map, and that is an empty list here, not an
  // error.
  if (found == map->end()) return std::vector<HistoryFileItem>{};
  return std::move(found->second);
}

}  // namespace marlovent::history
