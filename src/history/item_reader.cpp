/*
 * Builds the SQL column list of a history row and turns the rows it selects into HistoryItem
 * values. A read loads the privacy settings, prepares and binds the statement, maps each row, and
 * then fills in file lists and rich-text flags for the whole list at once. The column builders and
 * the row mapper share HISTORY_ROW_COLUMNS, so the order of that list decides where each value is
 * read. The columns of the local AI analysis come as constants, as subqueries or from a join,
 * under the same names in each case.
 */
#include "history/item_reader.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/perf_log.h"
#include "core/utf8.h"
#include "history/file_items.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

storage::RepositoryResult<void> bind_values(storage::Statement& statement, const std::vector<SqlValue>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    auto bound = std::visit(
        [&](const auto& value) -> storage::SqliteResult<void> {
          using T = std::decay_t<decltype(value)>;
          // A null and a blob have binders of their own; any other alternative of SqlValue goes to
          // the overload of bind for its type.
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return statement.bind_null(index);
          } else if constexpr (std::is_same_v<T, std::vector<std::byte>>) {
            return statement.bind_blob(index, std::span<const std::byte>(value));
          } else {
            return statement.bind(index, value);
          }
        },
        params[i]);
    if (!bound) return database_failure(std::move(bound.error()));
  }
  return {};
}

// Binding refuses an index beyond the statement's parameters, but too few
// values would silently leave NULLs: both are the caller's mistake.
storage::RepositoryResult<void> check_parameter_count(storage::Statement& statement, std::size_t given) {
  // SQLite returns the largest parameter index, not the number of places: "a = ?1 OR b = ?1" wants
  // one value, and a statement whose only parameter is ?3 wants three.
  const int wanted = sqlite3_bind_parameter_count(statement.handle());
  if (wanted >= 0 && static_cast<std::size_t>(wanted) == given) return {};
  return database_failure(storage::SqliteError{
      SQLITE_RANGE, fmt::format("statement has {} parameters, {} values given", wanted, given)});
}

// Turns a SQLite result into a repository result, so that column reads can pass their error
// straight up.
template <class T>
storage::RepositoryResult<T> checked(storage::SqliteResult<T>&& value) {
  if (!value) return database_failure(std::move(value.error()));
  return std::move(*value);
}

storage::RepositoryResult<std::vector<HistoryItem>> read_rows(storage::Connection& connection,
                                                              const std::filesystem::path& images_dir,
                                                              std::string_view sql,
                                                              const std::vector<SqlValue>& params) {
  const core::PerfSpan span = core::start_perf_span("read_items");
  // Loaded once for the whole read, so every row is judged by the same settings.
  auto privacy = history::load_privacy_settings(connection);
  if (!privacy) return std::unexpected(std::move(privacy.error()));
  // A search or a listing builds the same text for the same shape of
  // request, its values bound.
  auto statement = connection.prepare_cached(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto counted = check_parameter_count(*statement, params.size()); !counted) {
    return std::unexpected(std::move(counted.error()));
  }
  if (auto bound = bind_values(*statement, params); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<HistoryItem> items;
  for (;;) {
    auto row = statement->step();
    if (!row) return database_failure(std::move(row.error()));
    if (!*row) break;
    auto item = map_history_item_row(*statement, *privacy, images_dir);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  // Runs after the last row, when all ids are known, so the extra tables are queried in chunks of
  // ids and not once per item.
  if (auto completed = complete_history_items(connection, items); !completed) {
    return std::unexpected(std::move(completed.error()));
  }
  std::size_t files = 0;
  std::size_t rich = 0;
  for (const auto& item : items) {
    if (item.item_kind == ClipboardItemKind::file) ++files;
    if (item.item_kind == ClipboardItemKind::rich_text) ++rich;
  }
  core::finish_perf_span(span, {{"item_count", std::to_string(items.size())},
                                {"file_item_count", std::to_string(files)},
                                {"rich_text_item_count", std::to_string(rich)}});
  return items;
}

}  // namespace

// A scalar subquery, NULL when nothing matches. It compares the content hash as well as the id, so
// an analysis made for other content of the item is passed over. The column and the item's table
// name are pasted into the SQL as text and cannot be bound, so they must be names chosen by the
// code.
std::string local_ai_analysis_subquery(std::string_view column, std::string_view item, bool completed_only) {
  return fmt::format(
      "(SELECT lac.{0} FROM local_ai_analysis_cache lac WHERE lac.item_id = {1}.id AND lac.content_hash = "
      "{1}.content_hash{2} ORDER BY lac.updated_at DESC LIMIT 1)",
      column, item, completed_only ? " AND lac.status = 'completed'" : "");
}

namespace {

// The joined row of the newest completed analysis in history_row_select.
constexpr std::string_view kAnalysisAlias = "history_analysis";

// Absent puts constants in place of the analysis, Subqueries looks up each column by itself, and
// Joined reads them from one joined row, all but the status.
enum class AnalysisColumns { Absent, Subqueries, Joined };

// Finds a column's position by its name in HISTORY_ROW_COLUMNS. This holds because row_columns
// emits one column for each name, in the same order; a query that puts another column in front
// would shift every read.
constexpr storage::SelectColumns kRow(HISTORY_ROW_COLUMNS);

// The column of the analysis `name` (local_ai_label, ...) stands for.
std::string analysis_column(std::string_view name, std::string_view item, AnalysisColumns analysis) {
  // Cuts the prefix off: local_ai_summary becomes summary, the column's name in the cache table.
  // The caller has tested the prefix, and substr would throw on a name shorter than it.
  const std::string_view word = name.substr(std::string_view("local_ai_").size());
  std::string out;
  switch (analysis) {
    case AnalysisColumns::Absent:
      out = word == "keywords_json" ? "'[]'" : "NULL";
      break;
    case AnalysisColumns::Subqueries:
      // The status is taken from the newest analysis of any state, so one not completed still
      // shows; the other columns come from completed ones only.
      out = local_ai_analysis_subquery(word, item, word != "status");
      break;
    case AnalysisColumns::Joined:
      // The newest analysis of any status may be another row than the newest
      // completed one.
      if (word == "status") {
        out = local_ai_analysis_subquery(word, item, false);
      } else {
        out = kAnalysisAlias;
        out += ".";
        out += word;
      }
      break;
  }
  out += " AS ";
  out += name;
  return out;
}

std::string row_columns(std::string_view alias, AnalysisColumns analysis) {
  const std::string prefix = alias.empty() ? std::string() : std::string(alias) + ".";
  // A correlated subquery must name the outer table even when the plain columns need no prefix.
  // With alias "c" the id is written c.id; with none it is written id, while subqueries use
  // clipboard_items.id.
  const std::string item = alias.empty() ? std::string("clipboard_items") : std::string(alias);
  std::string out;
  std::string_view rest = HISTORY_ROW_COLUMNS;
  while (!rest.empty()) {
    // The list is split at a comma followed by one space, so its names must be parted in exactly
    // that way. After the last name find gives npos, and substr takes all that is left.
    const std::size_t comma = rest.find(", ");
    const std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    if (name.starts_with("local_ai_")) {
      out += analysis_column(name, item, analysis);
    } else {
      out += prefix;
      out += name;
    }
    if (!rest.empty()) out += ", ";
  }
  return out;
}

}  // namespace

// Needs no join, so the columns fit a plain FROM on the item table or its alias.
std::string history_row_columns(std::string_view alias, bool include_local_ai) {
  return row_columns(alias, include_local_ai ? AnalysisColumns::Subqueries : AnalysisColumns::Absent);
}

// Returns the columns and the join they depend on; a query that uses the first without the second
// names an unknown table. Matching on rowid joins at most one analysis, so no item is repeated,
// and the LEFT JOIN keeps items without one, their joined columns NULL.
HistoryRowSelect history_row_select(std::string_view alias, bool include_local_ai) {
  if (!include_local_ai) return {row_columns(alias, AnalysisColumns::Absent), ""};
  const std::string item = alias.empty() ? std::string("clipboard_items") : std::string(alias);
  // The same lookup as the correlated label's, so the same row wins a tie,
  // and the index it walks holds the rowid: the row is read once.
  return {row_columns(alias, AnalysisColumns::Joined),
          fmt::format(" LEFT JOIN local_ai_analysis_cache {0} ON {0}.rowid = {1}", kAnalysisAlias,
                      local_ai_analysis_subquery("rowid", item, true))};
}

storage::RepositoryResult<HistoryItem> map_history_item_row(const storage::Statement& row,
                                                            const history::PrivacySettings& privacy,
                                                            const std::filesystem::path& images_dir) {
  HistoryItem item;
  auto id = checked(row.get_int64(kRow["id"]));
  if (!id) return std::unexpected(std::move(id.error()));
  auto kind = checked(row.get_text(kRow["item_kind"]));
  if (!kind) return std::unexpected(std::move(kind.error()));
  item.id = *id;
  item.item_kind = item_kind_from_db(*kind);

  auto content = checked(row.get_text(kRow["content"]));
  if (!content) return std::unexpected(std::move(content.error()));
  auto hash = checked(row.get_text(kRow["content_hash"]));
  if (!hash) return std::unexpected(std::move(hash.error()));
  auto source_private = checked(row.get_bool(kRow["source_app_private"]));
  if (!source_private) return std::unexpected(std::move(source_private.error()));
  item.content = std::move(*content);
  item.content_hash = std::move(*hash);
  item.source_app_private = *source_private;

  // Reads the kind, content and private flag from the item, so it has to come after they are set.
  auto assessment = history::assess_item_privacy(item.item_kind, item.content, item.source_app_private, privacy);
  item.privacy_risk_reason = std::move(assessment.risk_reason);
  item.privacy_masked_preview = std::move(assessment.masked_preview);
  item.privacy_masked = assessment.masked;

  auto image_name = checked(row.get_optional_text(kRow["image_file_name"]));
  if (!image_name) return std::unexpected(std::move(image_name.error()));
  // Only an image row with a file name gets paths. The two are looked up separately, and one that
  // is not found leaves its field unset without failing the row.
  if (item.item_kind == ClipboardItemKind::image && *image_name) {
    if (auto path = images::managed_image_path(images_dir, **image_name)) {
      item.image_file_path = path_to_string_lossy(std::move(*path));
    }
    if (auto thumb = images::existing_thumbnail_path(images_dir, **image_name)) {
      item.image_thumbnail_file_path = path_to_string_lossy(std::move(*thumb));
    }
  }

  auto created = checked(row.get_text(kRow["created_at"]));
  if (!created) return std::unexpected(std::move(created.error()));
  auto copied = checked(row.get_text(kRow["last_copied_at"]));
  if (!copied) return std::unexpected(std::move(copied.error()));
  auto pinned = checked(row.get_optional_text(kRow["pinned_at"]));
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  auto width = checked(row.get_optional_int64(kRow["image_width"]));
  if (!width) return std::unexpected(std::move(width.error()));
  auto height = checked(row.get_optional_int64(kRow["image_height"]));
  if (!height) return std::unexpected(std::move(height.error()));
  auto bytes = checked(row.get_optional_int64(kRow["image_byte_size"]));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto label = checked(row.get_optional_text(kRow["source_app_label"]));
  if (!label) return std::unexpected(std::move(label.error()));
  auto key = checked(row.get_optional_text(kRow["source_app_key"]));
  if (!key) return std::unexpected(std::move(key.error()));
  item.created_at = std::move(*created);
  item.last_copied_at = std::move(*copied);
  item.pinned_at = std::move(*pinned);
  item.image_width = *width;
  item.image_height = *height;
  item.image_byte_size = *bytes;
  item.source_app_label = std::move(*label);
  item.source_app_key = std::move(*key);

  // Pairs each nullable text column with the member it fills, so one loop does the reading and the
  // error handling for all six.
  const std::pair<int, std::optional<std::string>*> texts[] = {
      {kRow["ocr_text"], &item.ocr_text},
      {kRow["ocr_status"], &item.ocr_status},
      {kRow["ocr_error"], &item.ocr_error},
      {kRow["ocr_updated_at"], &item.ocr_updated_at},
      {kRow["local_ai_label"], &item.local_ai_label},
      {kRow["local_ai_summary"], &item.local_ai_summary}};
  for (const auto& [column, member] : texts) {
    auto text = checked(row.get_optional_text(column));
    if (!text) return std::unexpected(std::move(text.error()));
    *member = std::move(*text);
  }
  auto keywords = row.get_text(kRow["local_ai_keywords_json"]);
  // Unlike the other columns, keywords that cannot be read do not fail the row: they count as "[]"
  // and give an empty list.
  item.local_ai_keywords = parse_json_string_list(keywords ? *keywords : default_keywords_json());
  auto status = checked(row.get_optional_text(kRow["local_ai_status"]));
  if (!status) return std::unexpected(std::move(status.error()));
  item.local_ai_status = std::move(*status);
  return item;
}

// Sorts the ids by kind, fetches the details of each kind, and matches them back to the items by
// id. Items of other kinds are left as they are.
storage::RepositoryResult<void> complete_history_items(storage::Connection& connection,
                                                       std::vector<HistoryItem>& items) {
  std::vector<std::int64_t> file_ids;
  std::vector<std::int64_t> rich_ids;
  for (const auto& item : items) {
    if (item.item_kind == ClipboardItemKind::file) file_ids.push_back(item.id);
    if (item.item_kind == ClipboardItemKind::rich_text) rich_ids.push_back(item.id);
  }
  auto files = file_item_enrichment(connection, file_ids, false);
  if (!files) return std::unexpected(std::move(files.error()));
  auto flags = rich_text_enrichment(connection, rich_ids);
  if (!flags) return std::unexpected(std::move(flags.error()));
  for (auto& item : items) {
    if (item.item_kind == ClipboardItemKind::rich_text) {
      // An item without a rich-text row keeps the flags it came with.
      if (auto found = flags->find(item.id); found != flags->end()) {
        item.rich_text_has_html = found->second.has_html;
        item.rich_text_has_rtf = found->second.has_rtf;
      }
    } else if (item.item_kind == ClipboardItemKind::file) {
      // The list is moved out of the map, so an id should stand only once in items; a second item
      // with it would find the list already taken.
      if (auto found = files->find(item.id); found != files->end()) item.file_items = std::move(found->second);
    }
  }
  return {};
}

// The SQL must select the columns of history_row_columns or history_row_select first and in their
// order, since the mapper reads by position, and params must hold one value for each parameter.
storage::RepositoryResult<std::vector<HistoryItem>> read_items(storage::Connection& connection,
                                                               const std::filesystem::path& images_dir,
                                                               std::string_view sql,
                                                               const std::vector<SqlValue>& params) {
  return read_rows(connection, images_dir, sql, params);
}

storage::RepositoryResult<std::optional<HistoryItem>> read_history_item(storage::Connection& connection,
                                                                        const std::filesystem::path& images_dir,
                                                                        std::int64_t id) {
  const std::string sql = "SELECT " + history_row_columns("", true) + " FROM clipboard_items WHERE id = ?1 LIMIT 1";
  auto items = read_rows(connection, images_dir, sql, {SqlValue(id)});
  if (!items) return std::unexpected(std::move(items.error()));
  // An unknown id is an empty optional, not an error.
  if (items->empty()) return std::optional<HistoryItem>{};
  return std::optional<HistoryItem>(std::move(items->front()));
}

storage::RepositoryResult<std::unordered_map<std::int64_t, RichTextFlags>> rich_text_enrichment(
    storage::Connection& connection, const std::vector<std::int64_t>& ids) {
  const core::PerfSpan span = core::start_perf_span("rich_text_enrichment");
  std::unordered_map<std::int64_t, RichTextFlags> map;
  // Each round asks for the next slice of ids, which bounds the parameters of one statement. With
  // a chunk size of 3, 7 ids would go as 3, 3 and 1. Without ids no query runs and the map is
  // empty.
  for (std::size_t start = 0; start < ids.size(); start += ENRICHMENT_CHUNK_SIZE) {
    const std::size_t count = std::min(ENRICHMENT_CHUNK_SIZE, ids.size() - start);
    // Tests for NULL inside SQLite, so the HTML and RTF texts, which may be long, are not
    // returned. An empty string still counts as present.
    constexpr std::string_view kFlagsSelect =
        "SELECT clipboard_item_id, CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END, "
        "CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END FROM clipboard_rich_text_items "
        "WHERE clipboard_item_id IN (";
    // Made from the text before the placeholders are added. The two CASE columns have no alias, so
    // the lookups below must repeat their expressions word for word.
    constexpr storage::SelectColumns kFlags(kFlagsSelect);
    std::string sql(kFlagsSelect);
    sql += sql_placeholders(count);
    sql += ")";
    auto statement = connection.prepare(sql);
    if (!statement) return database_failure(std::move(statement.error()));
    for (std::size_t i = 0; i < count; ++i) {
      if (auto bound = statement->bind_int64(static_cast<int>(i + 1), ids[start + i]); !bound) {
        return database_failure(std::move(bound.error()));
      }
    }
    for (;;) {
      auto row = statement->step();
      if (!row) return database_failure(std::move(row.error()));
      if (!*row) break;
      auto id = checked(statement->get_int64(kFlags["clipboard_item_id"]));
      if (!id) return std::unexpected(std::move(id.error()));
      auto html = checked(statement->get_bool(kFlags["CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END"]));
      if (!html) return std::unexpected(std::move(html.error()));
      auto rtf = checked(statement->get_bool(kFlags["CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END"]));
      if (!rtf) return std::unexpected(std::move(rtf.error()));
      map[*id] = RichTextFlags{*html, *rtf};
    }
  }
  core::finish_perf_span(span, {{"item_count", std::to_string(ids.size())}, {"result_count", std::to_string(map.size())}});
  return map;
}

std::string path_to_string_lossy(std::filesystem::path path) { return core::to_valid_utf8_lossy(path.native()); }

std::string default_keywords_json() { return "[]"; }

// All or nothing: text that is no JSON, a value that is no array, or a single element that is no
// string gives an empty list. ["a","b"] gives two strings, ["a",1] gives none.
std::vector<std::string> parse_json_string_list(std::string_view text) {
  auto value = core::parse_json(text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace marlovent::history
