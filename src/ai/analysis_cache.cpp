/*
 * Keeps the results of AI analysis in the clipboard database and picks the items worth analysing
 * next. Each function that touches the repository holds its lock until it returns and copies rows
 * out by column name, so callers get plain values. Results are keyed by item, content hash and
 * model version, which means edited content misses its old result. The candidate listing ranks in
 * SQL and then filters in C++, and it passes over content that already has a completed row, so
 * what the upsert writes steers later listings.
 */
#include "ai/analysis_cache.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/json.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/app_profiles.h"
#include "history/item_reader.h"
#include "history/privacy_rules.h"
#include "history/store_queries.h"
#include "privacy/app_keys.h"
#include "privacy/secret_like.h"
#include "storage/select_columns.h"

namespace marlovent::ai {

namespace {

using storage::RepositoryResult;

// Text of nothing but whitespace becomes none, so the column holds NULL and not an empty string.
// The trimmed view points into the argument and is copied before it is returned.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view bare = core::trim_unicode_whitespace(*text);
  if (bare.empty()) return std::nullopt;
  return std::string(bare);
}

// Scores are added up per item: a pinned text of 150 characters that mentions "error" and was used
// 3 times gets 24 + 10 + 18 + 3 = 55. Use counts for at most 8 points, through SQLite's
// two-argument MIN, which is no aggregate. The left joins keep items without usage or override
// rows, and COALESCE reads those as 0. The NOT EXISTS test goes by content hash, not by item, so
// one completed row covers every item with the same content, while a failed row leaves its item in
// the running.
constexpr std::string_view kCandidateSql =
    "SELECT ci.id, ci.item_kind, ci.content, ci.content_hash, ci.image_width, ci.image_height, ci.source_app_key, "
    "ci.source_app_private, ci.ocr_text, ci.pinned_at, "
    "COALESCE(usage.paste_count, 0) + COALESCE(usage.copy_count, 0) + COALESCE(usage.drag_paste_count, 0) "
    "AS use_count, "
    "(CASE WHEN ci.pinned_at IS NOT NULL THEN 24 ELSE 0 END) + "
    "(CASE WHEN ci.item_kind = 'image' AND TRIM(COALESCE(ci.ocr_text, '')) <> '' THEN 22 ELSE 0 END) + "
    "(CASE WHEN ci.item_kind = 'file' THEN 12 ELSE 0 END) + "
    "(CASE WHEN LENGTH(TRIM(ci.content)) >= 120 THEN 10 ELSE 0 END) + "
    "(CASE WHEN LOWER(ci.content) LIKE '%error%' OR LOWER(ci.content) LIKE '%exception%' OR "
    "LOWER(ci.content) LIKE '%stack trace%' THEN 18 ELSE 0 END) + "
    "(CASE WHEN TRIM(ci.content) LIKE '{%' OR TRIM(ci.content) LIKE '[%' THEN 16 ELSE 0 END) + "
    "(CASE WHEN LOWER(ci.content) LIKE '%function %' OR LOWER(ci.content) LIKE '%const %' OR "
    "LOWER(ci.content) LIKE '%select % from %' THEN 14 ELSE 0 END) + "
    "MIN(COALESCE(usage.paste_count, 0) + COALESCE(usage.copy_count, 0) + COALESCE(usage.drag_paste_count, 0), 8) "
    "AS candidate_score "
    "FROM clipboard_items ci "
    "LEFT JOIN clipboard_usage_stats usage ON usage.item_id = ci.id "
    "LEFT JOIN local_ai_user_overrides user_override ON user_override.item_id = ci.id "
    "WHERE ci.source_app_private = 0 AND COALESCE(user_override.exclude_from_ai, 0) = 0 "
    "AND NOT EXISTS (SELECT 1 FROM local_ai_analysis_cache cache WHERE cache.content_hash = ci.content_hash "
    "AND cache.model_version = ?1 AND cache.status = 'completed') "
    "ORDER BY candidate_score DESC, ci.last_copied_at DESC, ci.id DESC LIMIT ?2";
// Columns are found by name in the SELECT above, so the aliases use_count and candidate_score must
// stay in step with the reads in list_auto_analysis_candidates.
constexpr storage::SelectColumns kCandidate(kCandidateSql);

// Only the basics leave the listing; the other fields are there for acceptable_candidate to judge
// the row.
struct CandidateRow {
  ItemAnalysisBasics basics;
  std::string content;
  std::optional<std::string> source_app_key;
  bool source_app_private = false;
  std::optional<std::string> ocr_text;
};

// The second filter, for what the SELECT does not test: ignored apps, length in characters,
// numeric codes and text that looks like a secret. The ignored set holds normalized keys, so the
// row's key is normalized the same way before the lookup; a row without an app key passes that
// test.
bool acceptable_candidate(const CandidateRow& row, const std::set<std::string>& ignored_apps) {
  if (row.source_app_private) return false;
  if (row.source_app_key && ignored_apps.contains(privacy::normalize_app_key(*row.source_app_key))) return false;
  switch (row.basics.item_kind) {
    // Files are taken whatever their content, once the app tests above are passed.
    case history::ClipboardItemKind::file: return true;
    case history::ClipboardItemKind::image: {
      // A named string, because the view below would dangle if it pointed into the temporary that
      // value_or returns.
      const std::string ocr_text = row.ocr_text.value_or("");
      const std::string_view ocr = core::trim_unicode_whitespace(ocr_text);
      // An image is judged by its recognized text alone. Missing text counts as 0 characters and
      // is turned down, as is "Hello world" with 11.
      return core::char_count(ocr) >= 12 && !privacy::detect_secret_like(ocr);
    }
    case history::ClipboardItemKind::text:
    case history::ClipboardItemKind::rich_text: break;
  }
  const std::string_view content = core::trim_unicode_whitespace(row.content);
  const std::size_t chars = core::char_count(content);
  // Both limits are inclusive and count characters after trimming, so surrounding blanks neither
  // help a short text in nor push a long one out.
  return chars >= 12 && chars <= 20'000 && !history::is_short_numeric_code(content) &&
         !privacy::detect_secret_like(content);
}

}  // namespace

std::optional<std::string> stored_search_text(const AnalysisCacheWrite& write) {
  // A given text that is blank after trimming counts as not given, and the lines are then built
  // from the other fields.
  if (auto given = trimmed_or_none(write.search_text)) return given;
  std::string lines;
  // Blank pieces leave no empty line behind: label "Invoice", a blank summary and the keywords
  // "tax" and "paid" give "Invoice\ntax\npaid".
  auto add = [&](std::string_view piece) {
    piece = core::trim_unicode_whitespace(piece);
    if (piece.empty()) return;
    if (!lines.empty()) lines += '\n';
    lines += piece;
  };
  // The temporary string lives until the call has returned, long enough for add to copy from the
  // view.
  add(write.label.value_or(""));
  add(write.summary.value_or(""));
  for (const auto& keyword : write.keywords) add(keyword);
  if (lines.empty()) return std::nullopt;
  return lines;
}

RepositoryResult<std::optional<LocalAiUserOverride>> get_local_ai_user_override(storage::ClipboardRepository& repository,
                                                                                std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  constexpr std::string_view kOverrideSelect =
      "SELECT item_id, user_label, user_keywords_json, exclude_from_ai, exclude_from_semantic_search, updated_at "
      "FROM local_ai_user_overrides WHERE item_id = ?1 LIMIT 1";
  constexpr storage::SelectColumns kOverride(kOverrideSelect);
  auto statement = (**guard).prepare(kOverrideSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(item_id); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  // No row is a success with an empty optional, apart from a database failure. analyse_job then
  // treats the item as not excluded.
  if (!*row) return std::optional<LocalAiUserOverride>{};
  LocalAiUserOverride override_row;
  std::optional<std::string> keywords_json;
  history::RowReader reader;
  reader.take(statement->get_int64(kOverride["item_id"]), override_row.item_id)
      .take(statement->get_optional_text(kOverride["user_label"]), override_row.user_label)
      .take(statement->get_optional_text(kOverride["user_keywords_json"]), keywords_json)
      .take(statement->get_bool(kOverride["exclude_from_ai"]), override_row.exclude_from_ai)
      .take(statement->get_bool(kOverride["exclude_from_semantic_search"]), override_row.exclude_from_semantic_search)
      .take(statement->get_text(kOverride["updated_at"]), override_row.updated_at);
  // One check after the chain stands for all the columns, so it has to come before any of the
  // values are used.
  if (reader.failure()) return storage::database_failure(std::move(*reader.failure()));
  // A NULL column leaves the keyword list empty.
  if (keywords_json) override_row.user_keywords = history::parse_json_string_list(*keywords_json);
  return std::optional<LocalAiUserOverride>{std::move(override_row)};
}

// The status is not part of the lookup, so a failed row is returned just like a completed one and
// the caller has to look at it. All three key parts must match: a result for the item's earlier
// content or for another model version is a miss.
RepositoryResult<std::optional<LocalAiAnalysisRecord>> get_local_ai_analysis_cache(
    storage::ClipboardRepository& repository, std::int64_t item_id, std::string_view content_hash,
    std::string_view model_version) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  constexpr std::string_view kRecordSelect =
      "SELECT item_id, content_hash, model_version, status, label, summary, keywords_json, error_message, "
      "completed_at, search_text, reason, confidence, indexable, prompt_version, updated_at "
      "FROM local_ai_analysis_cache WHERE item_id = ?1 AND content_hash = ?2 AND model_version = ?3 LIMIT 1";
  constexpr storage::SelectColumns kRecord(kRecordSelect);
  auto statement = (**guard).prepare(kRecordSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(item_id, content_hash, model_version); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<LocalAiAnalysisRecord>{};
  LocalAiAnalysisRecord record;
  std::string keywords_json;
  history::RowReader reader;
  reader.take(statement->get_int64(kRecord["item_id"]), record.item_id)
      .take(statement->get_text(kRecord["content_hash"]), record.content_hash)
      .take(statement->get_text(kRecord["model_version"]), record.model_version)
      .take(statement->get_text(kRecord["status"]), record.status)
      .take(statement->get_optional_text(kRecord["label"]), record.label)
      .take(statement->get_optional_text(kRecord["summary"]), record.summary)
      .take(statement->get_text(kRecord["keywords_json"]), keywords_json)
      .take(statement->get_optional_text(kRecord["error_message"]), record.error_message)
      .take(statement->get_optional_text(kRecord["completed_at"]), record.completed_at)
      .take(statement->get_optional_text(kRecord["search_text"]), record.search_text)
      .take(statement->get_optional_text(kRecord["reason"]), record.reason)
      .take(statement->get_optional_double(kRecord["confidence"]), record.confidence)
      .take(statement->get_bool(kRecord["indexable"]), record.indexable)
      .take(statement->get_optional_text(kRecord["prompt_version"]), record.prompt_version)
      .take(statement->get_text(kRecord["updated_at"]), record.updated_at);
  if (reader.failure()) return storage::database_failure(std::move(*reader.failure()));
  // Keywords are stored as one JSON text and turned back into a list only after every column has
  // been read without failure.
  record.keywords = history::parse_json_string_list(keywords_json);
  return std::optional<LocalAiAnalysisRecord>{std::move(record)};
}

RepositoryResult<ItemAnalysisBasics> get_item_analysis_basics(storage::ClipboardRepository& repository,
                                                              std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  constexpr std::string_view kBasicsSelect =
      "SELECT id, item_kind, content_hash, image_width, image_height FROM clipboard_items WHERE id = ?1 LIMIT 1";
  constexpr storage::SelectColumns kBasics(kBasicsSelect);
  auto statement = (**guard).prepare(kBasicsSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(item_id); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  // Unlike the two lookups above, a missing row is an error here: without the item there is no
  // content hash to queue a job for. The command layer gives this kind its own message.
  if (!*row) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  ItemAnalysisBasics basics;
  std::string kind;
  history::RowReader reader;
  reader.take(statement->get_int64(kBasics["id"]), basics.id)
      .take(statement->get_text(kBasics["item_kind"]), kind)
      .take(statement->get_text(kBasics["content_hash"]), basics.content_hash)
      .take(statement->get_optional_int64(kBasics["image_width"]), basics.image_width)
      .take(statement->get_optional_int64(kBasics["image_height"]), basics.image_height);
  if (reader.failure()) return storage::database_failure(std::move(*reader.failure()));
  // The kind arrives as text and is converted once the read is known to have succeeded.
  basics.item_kind = history::item_kind_from_db(kind);
  return basics;
}

// Walks the ranked rows from the top and keeps those that pass acceptable_candidate, so the result
// stays in the order of the SELECT. Finding none gives an empty list, not an error.
RepositoryResult<std::vector<ItemAnalysisBasics>> list_auto_analysis_candidates(storage::ClipboardRepository& repository,
                                                                                std::string_view model_version,
                                                                                std::uint64_t wanted) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // Reads through the connection already locked here, so the profiles and the candidates are read
  // under one hold of the lock.
  auto profiles = history::read_app_clipboard_profiles(connection);
  if (!profiles) return std::unexpected(std::move(profiles.error()));
  std::set<std::string> ignored_apps;
  for (const auto& profile : *profiles) {
    if (profile.behavior == settings::AppClipboardBehavior::Ignore) {
      // Normalized on the way in, to match the normalized key that acceptable_candidate looks up.
      ignored_apps.insert(privacy::normalize_app_key(profile.app_key));
    }
  }
  // A wish for 0 becomes 1 and one for 100 becomes 8, which also keeps the product below at 64 or
  // less, far from any overflow in the cast.
  const std::uint64_t n = std::clamp<std::uint64_t>(wanted, 1, 8);
  auto statement = connection.prepare(kCandidateSql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  // Eight rows are allowed for each one wanted, as the filter may turn some down: 3 wanted reads
  // at most 24. When too many of those are refused, the list comes back shorter than asked.
  if (auto bound = statement->bind_all(model_version, static_cast<std::int64_t>(8 * n)); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<ItemAnalysisBasics> accepted;
  // Ends at the wanted number or when the rows run out, whichever comes first.
  while (accepted.size() < n) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) break;
    CandidateRow candidate;
    std::string kind;
    std::optional<std::string> pinned_at;
    std::int64_t use_count = 0;
    std::int64_t score = 0;
    history::RowReader reader;
    reader.take(statement->get_int64(kCandidate["id"]), candidate.basics.id)
        .take(statement->get_text(kCandidate["item_kind"]), kind)
        .take(statement->get_text(kCandidate["content"]), candidate.content)
        .take(statement->get_text(kCandidate["content_hash"]), candidate.basics.content_hash)
        .take(statement->get_optional_int64(kCandidate["image_width"]), candidate.basics.image_width)
        .take(statement->get_optional_int64(kCandidate["image_height"]), candidate.basics.image_height)
        .take(statement->get_optional_text(kCandidate["source_app_key"]), candidate.source_app_key)
        .take(statement->get_bool(kCandidate["source_app_private"]), candidate.source_app_private)
        .take(statement->get_optional_text(kCandidate["ocr_text"]), candidate.ocr_text)
        .take(statement->get_optional_text(kCandidate["pinned_at"]), pinned_at)
        .take(statement->get_int64(kCandidate["use_count"]), use_count)
        .take(statement->get_int64(kCandidate["candidate_score"]), score);
    if (reader.failure()) return storage::database_failure(std::move(*reader.failure()));
    // Must be set before the filter runs, which switches on the kind.
    candidate.basics.item_kind = history::item_kind_from_db(kind);
    if (acceptable_candidate(candidate, ignored_apps)) accepted.push_back(std::move(candidate.basics));
  }
  return accepted;
}

// The record is put together in memory, bound column by column and then returned as it is, without
// reading the row back. Every derived value therefore has to be settled in the record before the
// statement runs.
RepositoryResult<LocalAiAnalysisRecord> upsert_local_ai_analysis_cache(storage::ClipboardRepository& repository,
                                                                       const AnalysisCacheWrite& write) {
  LocalAiAnalysisRecord record;
  record.item_id = write.item_id;
  record.content_hash = write.content_hash;
  record.model_version = write.model_version;
  record.status = write.status;
  record.label = write.label;
  record.summary = write.summary;
  record.keywords = write.keywords;
  record.error_message = write.error_message;
  record.updated_at = core::now_rfc3339_ms(repository.clock());
  // Both times are the same instant for a completed row. Any other status leaves this one empty,
  // and the update then clears a time stored by an earlier run.
  if (write.status == "completed") record.completed_at = record.updated_at;
  record.search_text = stored_search_text(write);
  record.reason = trimmed_or_none(write.reason);
  // NaN and the infinities are dropped, so the row and the returned record both hold no
  // confidence.
  if (write.confidence && std::isfinite(*write.confidence)) record.confidence = write.confidence;
  record.indexable = write.indexable;
  record.prompt_version = trimmed_or_none(write.prompt_version);
  // Serialized before the lock is taken, which keeps the hold down to the statement itself.
  const std::string keywords_json = core::dump_json(core::Json(record.keywords));

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // On conflict every column outside the key is overwritten, empty values included, so a failed
  // rerun wipes the label, summary and keywords of an earlier completed row. A new column needs a
  // place in the column list, the placeholders, the update list and the arguments, whose order
  // must follow ?1 to ?15.
  auto written = history::execute_counting(
      **guard,
      "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, summary, "
      "keywords_json, error_message, completed_at, search_text, reason, confidence, indexable, prompt_version, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
      "ON CONFLICT(item_id, content_hash, model_version) DO UPDATE SET status = excluded.status, "
      "label = excluded.label, summary = excluded.summary, keywords_json = excluded.keywords_json, "
      "error_message = excluded.error_message, completed_at = excluded.completed_at, "
      "search_text = excluded.search_text, reason = excluded.reason, confidence = excluded.confidence, "
      "indexable = excluded.indexable, prompt_version = excluded.prompt_version, updated_at = excluded.updated_at",
      record.item_id, record.content_hash, record.model_version, record.status, record.label, record.summary,
      keywords_json, record.error_message, record.completed_at, record.search_text, record.reason, record.confidence,
      record.indexable, record.prompt_version, record.updated_at);
  if (!written) return std::unexpected(std::move(written.error()));
  return record;
}

}  // namespace marlovent::ai
