/*
 * Ranks clipboard history texts by use and recency, turns the best into ready-made snippet
 * proposals, and records dismissals that keep a text out of later lists. One SQL statement does
 * the coarse filtering and scoring; its rows are read into memory and then pass privacy, length
 * and duplicate checks in C++. A surviving row gets its category, title, normalized text and
 * trigger in that order, because each step uses results of earlier ones. Both repository entry
 * points take the repository lock before they touch the connection and hold it until they return.
 */
#include "snippets/snippet_suggestions.h"

#include <algorithm>
#include <array>

#include "core/time.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"
#include "history/item_records.h"
#include "history/privacy_rules.h"
#include "privacy/secret_like.h"
#include "snippets/snippet_rules.h"
#include "snippets/trigger_suggestion.h"

namespace marlovent::snippets {

using storage::RepositoryResult;

namespace {

// Hard cutoff: a text last used before this span is not proposed, however often it was used.
constexpr std::int64_t kWindowMs = 7'776'000'000;   // 90 days
// Soft cutoff: use within this span only adds a bonus to the score.
constexpr std::int64_t kRecentMs = 1'209'600'000;   // 14 days
// Both bounds are inclusive and count characters, not bytes, of the trimmed text.
constexpr std::size_t kMinChars = 8;
constexpr std::size_t kMaxChars = 20'000;

// Parameters: ?1 window start, ?2 recent start, ?3 recency bonus, ?4 least uses, ?5 least distinct
// dates, ?6 row limit. With a bonus of 10, a plain text used 3 times on 2 dates and lately scores
// 3*4 + 2*8 + 10 = 38, a rich text 40. Label and dismissal are joined on the content hash too, so
// both lapse once the item's text has another hash. The cutoffs compare as text, so stored times
// must sort the way the bound ones do.
constexpr std::string_view kSuggestionStatement = R"(
SELECT ci.id, ci.item_kind, ci.content, ci.content_hash, ci.source_app_private,
  (SELECT label FROM local_ai_analysis_cache a
     WHERE a.item_id = ci.id AND a.content_hash = ci.content_hash AND a.status = 'completed'
     ORDER BY a.updated_at DESC LIMIT 1) AS local_ai_label,
  (usage.paste_count + usage.copy_count + usage.drag_paste_count) AS total_use_count,
  usage.used_date_count,
  usage.last_used_at,
  ((usage.paste_count + usage.copy_count + usage.drag_paste_count) * 4 + usage.used_date_count * 8
    + (CASE WHEN usage.last_used_at >= ?2 THEN ?3 ELSE 0 END)
    + (CASE WHEN ci.item_kind = 'rich_text' THEN 2 ELSE 0 END)) AS suggestion_score
FROM clipboard_usage_stats usage
JOIN clipboard_items ci ON ci.id = usage.item_id
LEFT JOIN local_ai_user_overrides o ON o.item_id = ci.id
LEFT JOIN dismissed_snippet_suggestions d ON d.history_item_id = ci.id AND d.content_hash = ci.content_hash
WHERE ci.item_kind IN ('text', 'rich_text')
  AND ci.source_app_private = 0
  AND COALESCE(o.exclude_from_ai, 0) = 0
  AND d.history_item_id IS NULL
  AND usage.last_used_at >= ?1
  AND ((usage.paste_count + usage.copy_count + usage.drag_paste_count) >= ?4 OR usage.used_date_count >= ?5)
  AND NOT EXISTS (SELECT 1 FROM snippets s WHERE s.content_hash = 'snippet:' || ci.content_hash
                  OR (s.source_history_item_id = ci.id AND s.source_content_hash = ci.content_hash))
ORDER BY suggestion_score DESC, usage.last_used_at DESC, ci.last_copied_at DESC
LIMIT ?6
)";

// Field order follows the SELECT list and the positional initialization in read_row; change all
// three together.
struct Row {
  std::int64_t id = 0;
  std::string kind;
  std::string content;
  std::string content_hash;
  bool source_private = false;
  // Empty when no completed analysis exists for the item's present hash.
  std::optional<std::string> label;
  std::int64_t total = 0;
  std::int64_t dates = 0;
  std::string last_used_at;
  std::int64_t score = 0;
};

// Columns are read by position. All getters run before the first check, and the earliest failing
// column supplies the error.
storage::SqliteResult<Row> read_row(const storage::Statement& s) {
  Row row;
  auto id = s.get_int64(0);
  auto kind = s.get_text(1);
  auto content = s.get_text(2);
  auto hash = s.get_text(3);
  auto priv = s.get_bool(4);
  auto label = s.get_optional_text(5);
  auto total = s.get_int64(6);
  auto dates = s.get_int64(7);
  auto last = s.get_text(8);
  auto score = s.get_int64(9);
  if (!id) return std::unexpected(id.error());
  if (!kind) return std::unexpected(kind.error());
  if (!content) return std::unexpected(content.error());
  if (!hash) return std::unexpected(hash.error());
  if (!priv) return std::unexpected(priv.error());
  if (!label) return std::unexpected(label.error());
  if (!total) return std::unexpected(total.error());
  if (!dates) return std::unexpected(dates.error());
  if (!last) return std::unexpected(last.error());
  if (!score) return std::unexpected(score.error());
  // Neighbours such as total and dates share a type, so swapping them would still compile.
  row = Row{*id, *kind, *content, *hash, *priv, *label, *total, *dates, *last, *score};
  return row;
}

// A snippet already holds this text when its hash is that of the text
// itself, whatever form the history item's own hash takes.
RepositoryResult<bool> snippet_holds(storage::Connection& connection, std::string_view content) {
  auto statement = connection.prepare("SELECT EXISTS(SELECT 1 FROM snippets WHERE content_hash = ?1)");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, snippet_content_hash(content)); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  // EXISTS yields one row holding 0 or 1; a step without a row counts as not held.
  return *stepped && statement->column_int64(0) != 0;
}

}  // namespace

core::Json to_json_value(const SnippetSuggestion& s) { return core::encode_record(s); }

// Tests run from top to bottom and the first hit wins: "review this order" gives "review", not
// "invoice". Words match as substrings, so "notebook" gives "memo".
std::optional<std::string> suggestion_category(std::string_view content) {
  const std::string lowered = core::unicode_lowercase(content);
  // The text is lowercased but the words are not, so each listed word must already be lowercase.
  auto has = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
  };
  if (has({"git status", "npm run", "pnpm ", "cargo "})) return "command";
  // Judged by the first non-blank character alone, without parsing. A JSON text containing "npm
  // run" has already become "command" above.
  const std::string_view lead = core::trim_unicode_whitespace(lowered);
  if (lead.starts_with('{') || lead.starts_with('[')) return "json";
  if (has({"code review", "コードレビュー", "review"})) return "review";
  if (has({"reply", "response", "返信"})) return "reply";
  if (has({"prompt", "プロンプト"})) return "prompt";
  if (has({"invoice", "order", "請求", "注文"})) return "invoice";
  if (has({"memo", "note", "メモ"})) return "memo";
  return std::nullopt;
}

RepositoryResult<std::vector<SnippetSuggestion>> list_snippet_suggestions(storage::ClipboardRepository& repository,
                                                                          std::uint64_t limit) {
  // A limit of 0 gives 1 and a limit of 50 gives 12.
  const std::size_t n = limit == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(limit, 12));
  // One clock reading serves both cutoffs, which keeps the recent span inside the window.
  const std::int64_t now = repository.clock().unix_ms();
  const std::string p1 = core::format_rfc3339_ms(now - kWindowMs);
  const std::string p2 = core::format_rfc3339_ms(now - kRecentMs);

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto privacy = history::load_privacy_settings(connection);
  if (!privacy) return std::unexpected(std::move(privacy.error()));

  auto statement = connection.prepare(kSuggestionStatement);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  // A row needs 3 uses or 2 distinct dates. Six times the wanted count is fetched because the
  // checks below drop rows: for 12 proposals up to 72 rows are examined. If too few survive, the
  // list is simply shorter.
  if (auto bound = statement->bind_all(p1, p2, std::int64_t{10}, std::int64_t{3}, std::int64_t{2},
                                       static_cast<std::int64_t>(6 * n));
      !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<Row> rows;
  while (true) {
    auto stepped = statement->step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) break;
    auto row = read_row(*statement);
    if (!row) return storage::database_failure(std::move(row.error()));
    rows.push_back(std::move(*row));
  }

  std::vector<SnippetSuggestion> out;
  for (const Row& row : rows) {
    // Rows arrive by falling score, so stopping here keeps the best ones and leaves the result in
    // that order.
    if (out.size() >= n) break;
    const auto kind = history::item_kind_from_db(row.kind);
    if ((kind != history::ClipboardItemKind::text && kind != history::ClipboardItemKind::rich_text) ||
        row.source_private) {
      continue;
    }
    const auto assessment = history::assess_item_privacy(kind, row.content, row.source_private, *privacy);
    // A text with a risk reason is left out, and so is one that would be masked; no masked form is
    // proposed.
    if (assessment.risk_reason || assessment.masked) continue;
    // Only the length, code and secret checks use the trimmed view; the duplicate check and the
    // snippet itself start from the full content.
    const std::string_view trimmed = core::trim_unicode_whitespace(row.content);
    const std::size_t chars = core::char_count(trimmed);
    if (chars < kMinChars || chars > kMaxChars || history::is_short_numeric_code(trimmed) ||
        privacy::detect_secret_like(trimmed)) {
      continue;
    }
    // This costs a query per row, so it comes after the checks that work in memory.
    auto held = snippet_holds(connection, row.content);
    if (!held) return std::unexpected(std::move(held.error()));
    if (*held) continue;

    // The AI label has priority; keyword lookup steps in when there is no label or it normalizes
    // to nothing.
    std::optional<std::string> category;
    if (row.label) category = normalize_optional_text(row.label, 32);
    if (!category) category = suggestion_category(row.content);
    std::string title;
    // The title comes from the label, else from the category, else it stays empty for
    // normalize_snippet_text to deal with.
    if (auto from_label = row.label ? normalize_suggestion_title(*row.label) : std::nullopt) {
      title = std::move(*from_label);
    } else if (category) {
      title = normalize_suggestion_title(*category).value_or("");
    }
    auto text = normalize_snippet_text(title, row.content);
    // A text the snippet rules refuse costs only its own row, not the whole list.
    if (!text) continue;

    NormalizedSnippet snippet;
    snippet.title = std::move(text->title);
    snippet.content = std::move(text->content);
    snippet.content_hash = std::move(text->content_hash);
    snippet.trigger_kind = std::string(SNIPPET_DEFAULT_KIND);
    snippet.category = category;
    snippet.variables_json = "[]";
    snippet.source_history_item_id = row.id;
    snippet.source_content_hash = row.content_hash;
    // Title, category and content must be set by now, since the trigger is derived from them.
    // Unlike the skips above, an error here ends the whole listing. The trigger is checked against
    // stored snippets, not against other proposals in this list.
    if (auto suggested = suggest_snippet_trigger(connection, snippet); !suggested) {
      return std::unexpected(std::move(suggested.error()));
    }
    // The hash handed out is the history item's own, while the title and content are the
    // normalized ones.
    out.push_back(SnippetSuggestion{row.id, row.content_hash, snippet.title, snippet.trigger, snippet.category,
                                    snippet.content, row.score, row.total, row.dates, row.last_used_at});
  }
  return out;
}

// Stores the item's present hash with the dismissal, so the item can be proposed again once its
// content hash differs. Dismissing it again replaces the stored hash and time.
RepositoryResult<void> dismiss_snippet_suggestion(storage::ClipboardRepository& repository,
                                                  std::int64_t history_item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const std::string now = core::now_rfc3339_ms(repository.clock());
  // An unknown id selects no row, so nothing is written and the call still succeeds. The WHERE
  // also lets SQLite tell ON CONFLICT from a join constraint after a SELECT.
  auto statement = (**guard).prepare(
      "INSERT INTO dismissed_snippet_suggestions (history_item_id, content_hash, dismissed_at) "
      "SELECT id, content_hash, ?2 FROM clipboard_items WHERE id = ?1 "
      "ON CONFLICT(history_item_id) DO UPDATE SET content_hash = excluded.content_hash, "
      "dismissed_at = excluded.dismissed_at");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(history_item_id, now); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return {};
}

}  // namespace marlovent::snippets
