#include "history/item_reader.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/perf_log.h"
#include "core/utf8.h"
#include "history/file_items.h"
#include "images/managed_images.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

storage::RepositoryResult<void> bind_values(storage::Statement& statement, const std::vector<SqlValue>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    auto bound = std::visit(
        [&](const auto& value) -> storage::SqliteResult<void> {
          using T = std::decay_t<decltype(value)>;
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
  const int wanted = sqlite3_bind_parameter_count(statement.handle());
  if (wanted >= 0 && static_cast<std::size_t>(wanted) == given) return {};
  return database_failure(storage::SqliteError{
      SQLITE_RANGE, fmt::format("statement has {} parameters, {} values given", wanted, given)});
}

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

std::string local_ai_analysis_subquery(std::string_view column, std::string_view item, bool completed_only) {
  return fmt::format(
      "(SELECT lac.{0} FROM local_ai_analysis_cache lac WHERE lac.item_id = {1}.id AND lac.content_hash = "
      "{1}.content_hash{2} ORDER BY lac.updated_at DESC LIMIT 1)",
      column, item, completed_only ? " AND lac.status = 'completed'" : "");
}

namespace {

// The joined row of the newest completed analysis in history_row_select.
constexpr std::string_view kAnalysisAlias = "history_analysis";

enum class AnalysisColumns { Absent, Subqueries, Joined };

std::string row_columns(std::string_view alias, AnalysisColumns analysis) {
  const std::string prefix = alias.empty() ? std::string() : std::string(alias) + ".";
  const std::string item = alias.empty() ? std::string("clipboard_items") : std::string(alias);
  std::string out;
  for (const char* column : {"id", "item_kind", "content", "created_at", "last_copied_at", "pinned_at",
                             "image_file_name", "image_width", "image_height", "image_byte_size",
                             "source_app_label", "source_app_key", "source_app_private", "ocr_text", "ocr_status",
                             "ocr_error", "ocr_updated_at"}) {
    out += prefix + column + ", ";
  }
  switch (analysis) {
    case AnalysisColumns::Absent:
      out += "NULL AS local_ai_label, NULL AS local_ai_summary, '[]' AS local_ai_keywords_json, NULL AS local_ai_status, ";
      break;
    case AnalysisColumns::Subqueries:
      out += local_ai_analysis_subquery("label", item, true) + " AS local_ai_label, ";
      out += local_ai_analysis_subquery("summary", item, true) + " AS local_ai_summary, ";
      out += local_ai_analysis_subquery("keywords_json", item, true) + " AS local_ai_keywords_json, ";
      out += local_ai_analysis_subquery("status", item, false) + " AS local_ai_status, ";
      break;
    case AnalysisColumns::Joined:
      out += fmt::format("{0}.label AS local_ai_label, {0}.summary AS local_ai_summary, {0}.keywords_json AS "
                         "local_ai_keywords_json, ",
                         kAnalysisAlias);
      // The newest analysis of any status may be another row than the newest
      // completed one.
      out += local_ai_analysis_subquery("status", item, false) + " AS local_ai_status, ";
      break;
  }
  out += prefix + "content_hash";
  return out;
}

}  // namespace

std::string history_row_columns(std::string_view alias, bool include_local_ai) {
  return row_columns(alias, include_local_ai ? AnalysisColumns::Subqueries : AnalysisColumns::Absent);
}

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
  auto id = checked(row.get_int64(0));
  if (!id) return std::unexpected(std::move(id.error()));
  auto kind = checked(row.get_text(1));
  if (!kind) return std::unexpected(std::move(kind.error()));
  item.id = *id;
  item.item_kind = item_kind_from_db(*kind);

  auto content = checked(row.get_text(2));
  if (!content) return std::unexpected(std::move(content.error()));
  auto hash = checked(row.get_text(21));
  if (!hash) return std::unexpected(std::move(hash.error()));
  auto source_private = checked(row.get_bool(12));
  if (!source_private) return std::unexpected(std::move(source_private.error()));
  item.content = std::move(*content);
  item.content_hash = std::move(*hash);
  item.source_app_private = *source_private;

  auto assessment = history::assess_item_privacy(item.item_kind, item.content, item.source_app_private, privacy);
  item.privacy_risk_reason = std::move(assessment.risk_reason);
  item.privacy_masked_preview = std::move(assessment.masked_preview);
  item.privacy_masked = assessment.masked;

  auto image_name = checked(row.get_optional_text(6));
  if (!image_name) return std::unexpected(std::move(image_name.error()));
  if (item.item_kind == ClipboardItemKind::image && *image_name) {
    if (auto path = images::managed_image_path(images_dir, **image_name)) {
      item.image_file_path = path_to_string_lossy(std::move(*path));
    }
    if (auto thumb = images::existing_thumbnail_path(images_dir, **image_name)) {
      item.image_thumbnail_file_path = path_to_string_lossy(std::move(*thumb));
    }
  }

  auto created = checked(row.get_text(3));
  if (!created) return std::unexpected(std::move(created.error()));
  auto copied = checked(row.get_text(4));
  if (!copied) return std::unexpected(std::move(copied.error()));
  auto pinned = checked(row.get_optional_text(5));
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  auto width = checked(row.get_optional_int64(7));
  if (!width) return std::unexpected(std::move(width.error()));
  auto height = checked(row.get_optional_int64(8));
  if (!height) return std::unexpected(std::move(height.error()));
  auto bytes = checked(row.get_optional_int64(9));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto label = checked(row.get_optional_text(10));
  if (!label) return std::unexpected(std::move(label.error()));
  auto key = checked(row.get_optional_text(11));
  if (!key) return std::unexpected(std::move(key.error()));
  item.created_at = std::move(*created);
  item.last_copied_at = std::move(*copied);
  item.pinned_at = std::move(*pinned);
  item.image_width = *width;
  item.image_height = *height;
  item.image_byte_size = *bytes;
  item.source_app_label = std::move(*label);
  item.source_app_key = std::move(*key);

  std::optional<std::string>* texts[] = {&item.ocr_text,       &item.ocr_status,     &item.ocr_error,
                                         &item.ocr_updated_at, &item.local_ai_label, &item.local_ai_summary};
  for (int i = 0; i < 6; ++i) {
    auto text = checked(row.get_optional_text(13 + i));
    if (!text) return std::unexpected(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  auto keywords = row.get_text(19);
  item.local_ai_keywords = parse_json_string_list(keywords ? *keywords : default_keywords_json());
  auto status = checked(row.get_optional_text(20));
  if (!status) return std::unexpected(std::move(status.error()));
  item.local_ai_status = std::move(*status);
  return item;
}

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
      if (auto found = flags->find(item.id); found != flags->end()) {
        item.rich_text_has_html = found->second.has_html;
        item.rich_text_has_rtf = found->second.has_rtf;
      }
    } else if (item.item_kind == ClipboardItemKind::file) {
      if (auto found = files->find(item.id); found != files->end()) item.file_items = std::move(found->second);
    }
  }
  return {};
}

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
  if (items->empty()) return std::optional<HistoryItem>{};
  return std::optional<HistoryItem>(std::move(items->front()));
}

storage::RepositoryResult<std::unordered_map<std::int64_t, RichTextFlags>> rich_text_enrichment(
    storage::Connection& connection, const std::vector<std::int64_t>& ids) {
  const core::PerfSpan span = core::start_perf_span("rich_text_enrichment");
  std::unordered_map<std::int64_t, RichTextFlags> map;
  for (std::size_t start = 0; start < ids.size(); start += ENRICHMENT_CHUNK_SIZE) {
    const std::size_t count = std::min(ENRICHMENT_CHUNK_SIZE, ids.size() - start);
    const std::string sql =
        "SELECT clipboard_item_id, CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END, "
        "CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END FROM clipboard_rich_text_items "
        "WHERE clipboard_item_id IN (" +
        sql_placeholders(count) + ")";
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
      auto id = checked(statement->get_int64(0));
      if (!id) return std::unexpected(std::move(id.error()));
      auto html = checked(statement->get_bool(1));
      if (!html) return std::unexpected(std::move(html.error()));
      auto rtf = checked(statement->get_bool(2));
      if (!rtf) return std::unexpected(std::move(rtf.error()));
      map[*id] = RichTextFlags{*html, *rtf};
    }
  }
  core::finish_perf_span(span, {{"item_count", std::to_string(ids.size())}, {"result_count", std::to_string(map.size())}});
  return map;
}

std::string path_to_string_lossy(std::filesystem::path path) { return core::to_valid_utf8_lossy(path.native()); }

std::string default_keywords_json() { return "[]"; }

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
