#include "history/item_detail.h"

#include "history/privacy_rules.h"
#include "core/perf_log.h"
#include "history/file_items.h"
#include "history/item_reader.h"
#include "images/managed_images.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

// The detail row: the history row's first 17 columns, the four analysis
// columns, the completion time of the newest completed analysis and the
// content hash.
std::string detail_select() {
  std::string sql = "SELECT id, item_kind, content, created_at, last_copied_at, pinned_at, image_file_name, "
                    "image_width, image_height, image_byte_size, source_app_label, source_app_key, "
                    "source_app_private, ocr_text, ocr_status, ocr_error, ocr_updated_at, ";
  sql += local_ai_analysis_subquery("label", "clipboard_items", true) + ", ";
  sql += local_ai_analysis_subquery("summary", "clipboard_items", true) + ", ";
  sql += local_ai_analysis_subquery("keywords_json", "clipboard_items", true) + ", ";
  sql += local_ai_analysis_subquery("status", "clipboard_items", false) + ", ";
  sql += local_ai_analysis_subquery("completed_at", "clipboard_items", true) + ", ";
  sql += "content_hash FROM clipboard_items WHERE id = ?1 LIMIT 1";
  return sql;
}

struct DetailRow {
  HistoryItemDetail detail;
  std::optional<std::string> image_file_name;
  HistoryImageInfo image;
};

template <class T>
storage::RepositoryResult<T> checked(storage::SqliteResult<T>&& value) {
  if (!value) return database_failure(std::move(value.error()));
  return std::move(*value);
}

storage::RepositoryResult<DetailRow> map_history_item_detail_row(const storage::Statement& row) {
  DetailRow out;
  HistoryItemDetail& d = out.detail;
  auto id = checked(row.get_int64(0));
  if (!id) return std::unexpected(std::move(id.error()));
  auto kind = checked(row.get_text(1));
  if (!kind) return std::unexpected(std::move(kind.error()));
  d.id = *id;
  d.item_kind = item_kind_from_db(*kind);
  std::string* texts[] = {&d.content, &d.created_at, &d.last_copied_at};
  for (int i = 0; i < 3; ++i) {
    auto text = checked(row.get_text(2 + i));
    if (!text) return std::unexpected(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  auto pinned = checked(row.get_optional_text(5));
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  d.pinned_at = std::move(*pinned);
  auto name = checked(row.get_optional_text(6));
  if (!name) return std::unexpected(std::move(name.error()));
  out.image_file_name = std::move(*name);
  std::optional<std::int64_t>* numbers[] = {&out.image.width, &out.image.height, &out.image.byte_size};
  for (int i = 0; i < 3; ++i) {
    auto number = checked(row.get_optional_int64(7 + i));
    if (!number) return std::unexpected(std::move(number.error()));
    *numbers[i] = *number;
  }
  auto label = checked(row.get_optional_text(10));
  if (!label) return std::unexpected(std::move(label.error()));
  auto key = checked(row.get_optional_text(11));
  if (!key) return std::unexpected(std::move(key.error()));
  auto source_private = checked(row.get_bool(12));
  if (!source_private) return std::unexpected(std::move(source_private.error()));
  d.source_app_label = std::move(*label);
  d.source_app_key = std::move(*key);
  d.source_app_private = *source_private;
  std::optional<std::string>* optionals[] = {&d.ocr_text,       &d.ocr_status,     &d.ocr_error,
                                             &d.ocr_updated_at, &d.local_ai_label, &d.local_ai_summary};
  for (int i = 0; i < 6; ++i) {
    auto text = checked(row.get_optional_text(13 + i));
    if (!text) return std::unexpected(std::move(text.error()));
    *optionals[i] = std::move(*text);
  }
  auto keywords = row.get_text(19);
  d.local_ai_keywords = parse_json_string_list(keywords ? *keywords : default_keywords_json());
  auto status = checked(row.get_optional_text(20));
  if (!status) return std::unexpected(std::move(status.error()));
  auto completed = checked(row.get_optional_text(21));
  if (!completed) return std::unexpected(std::move(completed.error()));
  auto hash = checked(row.get_text(22));
  if (!hash) return std::unexpected(std::move(hash.error()));
  d.local_ai_status = std::move(*status);
  d.local_ai_completed_at = std::move(*completed);
  d.content_hash = std::move(*hash);
  return out;
}

}  // namespace

storage::RepositoryResult<std::vector<HistoryFileItem>> read_item_file_items(storage::Connection& connection,
                                                                             std::int64_t id) {
  auto map = file_item_enrichment(connection, {id}, true);
  if (!map) return std::unexpected(std::move(map.error()));
  auto found = map->find(id);
  if (found == map->end()) return std::vector<HistoryFileItem>{};
  return std::move(found->second);
}

storage::RepositoryResult<std::optional<RichTextSummary>> read_rich_text_summary(storage::Connection& connection,
                                                                                 std::int64_t id) {
  auto statement = connection.prepare(
      "SELECT plain_text, CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END, "
      "CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END, html_byte_size, rtf_byte_size "
      "FROM clipboard_rich_text_items WHERE clipboard_item_id = ?1");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return std::optional<RichTextSummary>{};
  RichTextSummary summary;
  auto plain = checked(statement->get_text(0));
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto html = checked(statement->get_bool(1));
  if (!html) return std::unexpected(std::move(html.error()));
  auto rtf = checked(statement->get_bool(2));
  if (!rtf) return std::unexpected(std::move(rtf.error()));
  auto html_size = checked(statement->get_int64(3));
  if (!html_size) return std::unexpected(std::move(html_size.error()));
  auto rtf_size = checked(statement->get_int64(4));
  if (!rtf_size) return std::unexpected(std::move(rtf_size.error()));
  summary.plain_text = std::move(*plain);
  summary.has_html = *html;
  summary.has_rtf = *rtf;
  summary.html_byte_size = *html_size;
  summary.rtf_byte_size = *rtf_size;
  return std::optional<RichTextSummary>(std::move(summary));
}

storage::RepositoryResult<HistoryItemDetail> get_clipboard_item_detail(storage::ClipboardRepository& repository,
                                                                       std::int64_t id) {
  const core::PerfSpan span = core::start_perf_span("get_clipboard_item_detail");
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto privacy = history::load_privacy_settings(connection);
  if (!privacy) return std::unexpected(std::move(privacy.error()));

  auto statement = connection.prepare(detail_select());
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  auto mapped = map_history_item_detail_row(*statement);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  HistoryItemDetail detail = std::move(mapped->detail);

  switch (detail.item_kind) {
    case ClipboardItemKind::image: {
      HistoryImageInfo image = mapped->image;
      if (mapped->image_file_name) {
        if (auto path = images::managed_image_path(repository.images_dir(), *mapped->image_file_name)) {
          image.file_path = path_to_string_lossy(std::move(*path));
        }
      }
      detail.image = std::move(image);
      break;
    }
    case ClipboardItemKind::file: {
      auto files = read_item_file_items(connection, id);
      if (!files) return std::unexpected(std::move(files.error()));
      detail.files = std::move(*files);
      break;
    }
    case ClipboardItemKind::rich_text: {
      auto summary = read_rich_text_summary(connection, id);
      if (!summary) return std::unexpected(std::move(summary.error()));
      detail.rich_text = *summary ? std::move(**summary) : RichTextSummary{detail.content, false, false, 0, 0};
      break;
    }
    case ClipboardItemKind::text: break;
  }

  auto assessment =
      history::assess_item_privacy(detail.item_kind, detail.content, detail.source_app_private, *privacy);
  detail.privacy_risk_reason = std::move(assessment.risk_reason);
  detail.privacy_masked_preview = std::move(assessment.masked_preview);
  detail.privacy_masked = assessment.masked;
  core::finish_perf_span(span, {{"item_kind", std::string(item_kind_text(detail.item_kind))},
                                {"file_count", std::to_string(detail.files.size())}});
  return detail;
}

}  // namespace marlovent::history
