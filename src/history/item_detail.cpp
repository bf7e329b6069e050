/*
 * Builds the full detail of one history item. get_clipboard_item_detail holds the store's lock
 * throughout, loads the privacy settings, reads the item's main row, and then adds what its kind
 * needs: an image path, file rows or a rich text summary. The privacy assessment comes last, on
 * the finished row. The two other public readers take a connection and no lock, so they can run
 * inside that locked call.
 */
#include "history/item_detail.h"

#include "history/privacy_rules.h"
#include "core/perf_log.h"
#include "history/file_items.h"
#include "history/item_reader.h"
#include "images/managed_images.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

// The detail row: the history row's columns up to the OCR ones, the four
// analysis columns, the completion time of the newest completed analysis
// and the content hash. detail_select writes each local_ai_ column as its
// subquery (without a name) and the reader finds it by its place here.
constexpr std::string_view kDetailColumns =
    "id, item_kind, content, created_at, last_copied_at, pinned_at, image_file_name, image_width, image_height, "
    "image_byte_size, source_app_label, source_app_key, source_app_private, ocr_text, ocr_status, ocr_error, "
    "ocr_updated_at, local_ai_label, local_ai_summary, local_ai_keywords_json, local_ai_status, "
    "local_ai_completed_at, content_hash";
// Gives each name its place in the list above. This matches the statement's result columns because
// detail_select walks the same list in order and writes exactly one expression per name.
constexpr storage::SelectColumns kDetail(kDetailColumns);

// Builds the statement by cutting the list at each ", ". A plain name is copied, while
// "local_ai_summary" loses its prefix and becomes a subquery for the column "summary". Keep the
// separator in kDetailColumns exactly a comma and one space, or two names would run together as
// one.
std::string detail_select() {
  std::string sql = "SELECT ";
  std::string_view rest = kDetailColumns;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    const std::string_view name = rest.substr(0, comma);
    // After the last name there is no comma: substr has then taken all that was left, and emptying
    // rest ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    if (name.starts_with("local_ai_")) {
      // The last argument is false for the status column alone and true for the label, summary,
      // keywords and completion time.
      const std::string_view column = name.substr(std::string_view("local_ai_").size());
      sql += local_ai_analysis_subquery(column, "clipboard_items", column != "status");
    } else {
      sql += name;
    }
    // rest has already moved past the current name, so the separator is written only if another
    // name follows.
    if (!rest.empty()) sql += ", ";
  }
  sql += " FROM clipboard_items WHERE id = ?1 LIMIT 1";
  return sql;
}

// The row as read, before anything outside the table is consulted. The image parts stay apart from
// the detail because the file name still has to be resolved to a path, and they are handed on only
// for image items.
struct DetailRow {
  HistoryItemDetail detail;
  std::optional<std::string> image_file_name;
  HistoryImageInfo image;
};

// Turns a column's SQLite error into the repository's error type, so the mapper can pass it on
// with std::unexpected. It takes an rvalue and moves the value out, sparing a copy of long texts.
template <class T>
storage::RepositoryResult<T> checked(storage::SqliteResult<T>&& value) {
  if (!value) return database_failure(std::move(value.error()));
  return std::move(*value);
}

// Reads the columns of the row the statement stands on; the caller must have stepped to one. The
// first column that fails ends the mapping with its error, except for the keywords, which fall
// back to a default.
storage::RepositoryResult<DetailRow> map_history_item_detail_row(const storage::Statement& row) {
  DetailRow out;
  HistoryItemDetail& d = out.detail;
  auto id = checked(row.get_int64(kDetail["id"]));
  if (!id) return std::unexpected(std::move(id.error()));
  auto kind = checked(row.get_text(kDetail["item_kind"]));
  if (!kind) return std::unexpected(std::move(kind.error()));
  d.id = *id;
  d.item_kind = item_kind_from_db(*kind);
  // Pairs each required text column with the member it fills. The pointers lead into the local
  // result, so they hold for as long as the loops here run.
  const std::pair<int, std::string*> texts[] = {
      {kDetail["content"], &d.content}, {kDetail["created_at"], &d.created_at},
      {kDetail["last_copied_at"], &d.last_copied_at}};
  for (const auto& [column, member] : texts) {
    auto text = checked(row.get_text(column));
    if (!text) return std::unexpected(std::move(text.error()));
    *member = std::move(*text);
  }
  auto pinned = checked(row.get_optional_text(kDetail["pinned_at"]));
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  d.pinned_at = std::move(*pinned);
  auto name = checked(row.get_optional_text(kDetail["image_file_name"]));
  if (!name) return std::unexpected(std::move(name.error()));
  out.image_file_name = std::move(*name);
  // Sizes may be NULL, as for an item that is no image, and then stay unset instead of turning
  // into 0.
  const std::pair<int, std::optional<std::int64_t>*> numbers[] = {
      {kDetail["image_width"], &out.image.width}, {kDetail["image_height"], &out.image.height},
      {kDetail["image_byte_size"], &out.image.byte_size}};
  for (const auto& [column, member] : numbers) {
    auto number = checked(row.get_optional_int64(column));
    if (!number) return std::unexpected(std::move(number.error()));
    *member = *number;
  }
  auto label = checked(row.get_optional_text(kDetail["source_app_label"]));
  if (!label) return std::unexpected(std::move(label.error()));
  auto key = checked(row.get_optional_text(kDetail["source_app_key"]));
  if (!key) return std::unexpected(std::move(key.error()));
  auto source_private = checked(row.get_bool(kDetail["source_app_private"]));
  if (!source_private) return std::unexpected(std::move(source_private.error()));
  d.source_app_label = std::move(*label);
  d.source_app_key = std::move(*key);
  d.source_app_private = *source_private;
  // These texts may all be NULL, for example when no text recognition or analysis result is stored
  // for the item.
  const std::pair<int, std::optional<std::string>*> optionals[] = {
      {kDetail["ocr_text"], &d.ocr_text},
      {kDetail["ocr_status"], &d.ocr_status},
      {kDetail["ocr_error"], &d.ocr_error},
      {kDetail["ocr_updated_at"], &d.ocr_updated_at},
      {kDetail["local_ai_label"], &d.local_ai_label},
      {kDetail["local_ai_summary"], &d.local_ai_summary}};
  for (const auto& [column, member] : optionals) {
    auto text = checked(row.get_optional_text(column));
    if (!text) return std::unexpected(std::move(text.error()));
    *member = std::move(*text);
  }
  // Read without checked() on purpose of the fallback: if the column cannot be read as text, the
  // default keyword list is parsed instead and the detail still loads.
  auto keywords = row.get_text(kDetail["local_ai_keywords_json"]);
  d.local_ai_keywords = parse_json_string_list(keywords ? *keywords : default_keywords_json());
  auto status = checked(row.get_optional_text(kDetail["local_ai_status"]));
  if (!status) return std::unexpected(std::move(status.error()));
  auto completed = checked(row.get_optional_text(kDetail["local_ai_completed_at"]));
  if (!completed) return std::unexpected(std::move(completed.error()));
  auto hash = checked(row.get_text(kDetail["content_hash"]));
  if (!hash) return std::unexpected(std::move(hash.error()));
  d.local_ai_status = std::move(*status);
  d.local_ai_completed_at = std::move(*completed);
  d.content_hash = std::move(*hash);
  return out;
}

}  // namespace

// Unlike read_file_items_of this asks for a refresh, so opening a file item's detail looks at each
// path on disk and may write changed flags back.
storage::RepositoryResult<std::vector<HistoryFileItem>> read_item_file_items(storage::Connection& connection,
                                                                             std::int64_t id) {
  auto map = file_item_enrichment(connection, {id}, true);
  if (!map) return std::unexpected(std::move(map.error()));
  auto found = map->find(id);
  if (found == map->end()) return std::vector<HistoryFileItem>{};
  return std::move(found->second);
}

// Reports whether HTML and RTF are stored, and their sizes, without loading the contents
// themselves, which can be large.
storage::RepositoryResult<std::optional<RichTextSummary>> read_rich_text_summary(storage::Connection& connection,
                                                                                 std::int64_t id) {
  constexpr std::string_view kRichSummarySelect =
      "SELECT plain_text, CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END, "
      "CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END, html_byte_size, rtf_byte_size "
      "FROM clipboard_rich_text_items WHERE clipboard_item_id = ?1";
  constexpr storage::SelectColumns kRichSummary(kRichSummarySelect);
  auto statement = connection.prepare(kRichSummarySelect);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  // No row is a success with an empty optional; the detail reader then builds a summary from the
  // item's own content.
  if (!*row) return std::optional<RichTextSummary>{};
  RichTextSummary summary;
  auto plain = checked(statement->get_text(kRichSummary["plain_text"]));
  if (!plain) return std::unexpected(std::move(plain.error()));
  // The SELECT gives this expression no alias, so the lookup key is its full text. Change the two
  // together, spacing included, and likewise for the RTF one below.
  auto html = checked(statement->get_bool(kRichSummary["CASE WHEN html_format IS NOT NULL THEN 1 ELSE 0 END"]));
  if (!html) return std::unexpected(std::move(html.error()));
  auto rtf = checked(statement->get_bool(kRichSummary["CASE WHEN rtf_content IS NOT NULL THEN 1 ELSE 0 END"]));
  if (!rtf) return std::unexpected(std::move(rtf.error()));
  auto html_size = checked(statement->get_int64(kRichSummary["html_byte_size"]));
  if (!html_size) return std::unexpected(std::move(html_size.error()));
  auto rtf_size = checked(statement->get_int64(kRichSummary["rtf_byte_size"]));
  if (!rtf_size) return std::unexpected(std::move(rtf_size.error()));
  summary.plain_text = std::move(*plain);
  summary.has_html = *html;
  summary.has_rtf = *rtf;
  summary.html_byte_size = *html_size;
  summary.rtf_byte_size = *rtf_size;
  return std::optional<RichTextSummary>(std::move(summary));
}

// An unknown id is an error here, not an empty answer, and any failure in a later step fails the
// whole detail.
storage::RepositoryResult<HistoryItemDetail> get_clipboard_item_detail(storage::ClipboardRepository& repository,
                                                                       std::int64_t id) {
  const core::PerfSpan span = core::start_perf_span("get_clipboard_item_detail");
  // The guard lives to the end of the function, as each read below uses its connection. Nothing
  // called from here may lock the repository again.
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // Loaded under the same lock as the item, so the settings and the row they are applied to belong
  // to one state of the store.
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
  // Moves only the detail member out; the image fields and file name in mapped stay valid for the
  // image case below.
  HistoryItemDetail detail = std::move(mapped->detail);

  switch (detail.item_kind) {
    case ClipboardItemKind::image: {
      HistoryImageInfo image = mapped->image;
      if (mapped->image_file_name) {
        // Without a stored name, or when managed_image_path yields no path for it, file_path is
        // not set, but the width, height and byte size are still returned.
        if (auto path = images::managed_image_path(repository.images_dir(), *mapped->image_file_name)) {
          image.file_path = path_to_string_lossy(std::move(*path));
        }
      }
      detail.image = std::move(image);
      break;
    }
    case ClipboardItemKind::file: {
      // The SELECT above is still open at this point; the file rows are read, and perhaps updated,
      // through statements of their own on the same connection.
      auto files = read_item_file_items(connection, id);
      if (!files) return std::unexpected(std::move(files.error()));
      detail.files = std::move(*files);
      break;
    }
    case ClipboardItemKind::rich_text: {
      auto summary = read_rich_text_summary(connection, id);
      if (!summary) return std::unexpected(std::move(summary.error()));
      // Without a summary row the item's content serves as the plain text, with no HTML or RTF and
      // sizes of 0. It must be copied, not moved, because the privacy assessment below still reads
      // detail.content.
      detail.rich_text = *summary ? std::move(**summary) : RichTextSummary{detail.content, false, false, 0, 0};
      break;
    }
    // Plain text needs nothing beyond the main row. With no default label here, a compiler can
    // warn when a new kind is added and not handled.
    case ClipboardItemKind::text: break;
  }

  // Judges the item by its kind, content and the source app's private flag, together with the
  // settings loaded at the start.
  auto assessment =
      history::assess_item_privacy(detail.item_kind, detail.content, detail.source_app_private, *privacy);
  detail.privacy_risk_reason = std::move(assessment.risk_reason);
  detail.privacy_masked_preview = std::move(assessment.masked_preview);
  // The flag and preview are set beside the content, which is returned unchanged; whoever shows
  // the item has to consult the flag.
  detail.privacy_masked = assessment.masked;
  // Marks the end of a successful read only. The file count is 0 for every kind but file, as no
  // other case fills the list.
  core::finish_perf_span(span, {{"item_kind", std::string(item_kind_text(detail.item_kind))},
                                {"file_count", std::to_string(detail.files.size())}});
  return detail;
}

}  // namespace marlovent::history
