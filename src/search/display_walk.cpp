#include "search/display_walk.h"

#include <algorithm>

#include "search/sql_params.h"
#include "storage/fts_text_holds.h"

namespace marlovent::search {
namespace {

// What the full-text index holds of an item; NULL for the kinds it does not
// hold, and an image without recognised text holds no word.
constexpr std::string_view kIndexedText =
    "(CASE WHEN ci.item_kind IN ('text', 'rich_text', 'file') THEN ci.content WHEN ci.item_kind = 'image' THEN "
    "ci.ocr_text END)";

// fts_text_condition on each item's own text: every long word as the index
// finds it, every short word as a substring. Appends its parameters.
std::string walk_text_condition(const SearchWords& words, std::vector<SqlValue>& params) {
  std::string sql = "(";
  bool first = true;
  const auto lead = [&]() {
    if (!first) sql += " AND ";
    first = false;
  };
  for (const auto& word : words.indexed) {
    lead();
    sql += storage::FTS_TEXT_HOLDS;
    sql += '(';
    sql += kIndexedText;
    sql += ", ?)";
    params.emplace_back(word);
  }
  for (const auto& word : words.short_words) {
    lead();
    sql += kIndexedText;
    sql += " LIKE +? ESCAPE '\\'";
    params.emplace_back(escape_like_pattern(word));
  }
  return sql + ")";
}

// One part of the list, walked in its order up to the page's end: the pinned
// items through their own index, the others through the order index, which
// lets the walk stop once the page is full.
void append_walk_part(SqlStatement& statement, const std::vector<std::string>& words, bool pinned,
                      const HistoryFilterArgs& args) {
  statement.sql += "SELECT ci.id AS walk_id, ci.pinned_at AS walk_pinned, ci.last_copied_at AS walk_copied FROM "
                   "clipboard_items ci";
  statement.sql += pinned ? " WHERE ci.pinned_at IS NOT NULL AND "
                          : " INDEXED BY idx_clipboard_items_last_copied_order WHERE ci.pinned_at IS NULL AND ";
  // Apart: the parameters follow the text's order.
  statement.sql += '(';
  statement.sql += walk_text_condition(sort_search_words(words), statement.params);
  statement.sql += " OR (";
  statement.sql += fts_side_conditions(words, statement.params) + "))";
  append_history_filters(statement, "ci", " AND ", args);
  statement.sql += pinned ? " ORDER BY ci.pinned_at DESC, ci.last_copied_at DESC, ci.id DESC LIMIT ?"
                          : " ORDER BY ci.last_copied_at DESC, ci.id DESC LIMIT ?";
  statement.params.emplace_back(static_cast<std::int64_t>(args.offset + args.limit));
}

storage::SqliteResult<std::vector<std::int64_t>> column_of_ints(storage::Connection& connection,
                                                                const std::string& sql,
                                                                const std::vector<SqlValue>& params) {
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_sql_values(*statement, params); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<std::int64_t> values;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    values.push_back(statement->column_int64(0));
  }
  return values;
}

std::string json_ids(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (const std::int64_t id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  return out + "]";
}

}  // namespace

bool display_walk_applies(const HistoryFilterArgs& args) {
  return !args.preferred_app && args.ai_category == HistoryAiCategoryFilter::All &&
         (args.kind == HistoryKindFilter::All || args.kind == HistoryKindFilter::Text);
}

SqlStatement build_display_walk_statement(std::string_view search_text, const HistoryFilterArgs& args) {
  const std::vector<std::string> words = split_search_words(search_text);
  SqlStatement statement;
  statement.sql = "SELECT walk_id FROM (SELECT * FROM (";
  append_walk_part(statement, words, true, args);
  statement.sql += ")";
  // Only pinned items pass the filter: the others' walk would pass them all.
  if (!args.pinned_only) {
    statement.sql += " UNION ALL SELECT * FROM (";
    append_walk_part(statement, words, false, args);
    statement.sql += ")";
  }
  statement.sql += ") ORDER BY walk_pinned DESC, walk_copied DESC, walk_id DESC LIMIT ? OFFSET ?";
  statement.params.emplace_back(static_cast<std::int64_t>(args.limit));
  statement.params.emplace_back(static_cast<std::int64_t>(args.offset));
  // Only the page's rows are read whole.
  const history::HistoryRowSelect row = history::history_row_select("ci", args.include_local_ai);
  statement.sql = "SELECT " + row.columns + " FROM (" + statement.sql +
                  ") search_page CROSS JOIN clipboard_items ci ON ci.id = search_page.walk_id" + row.joins;
  build_history_order_by(statement.sql, "ci", std::nullopt, statement.params);
  return statement;
}

storage::SqliteResult<std::optional<SqlStatement>> build_display_walk(storage::Connection& connection,
                                                                      std::string_view search_text,
                                                                      const HistoryFilterArgs& args,
                                                                      std::int64_t history_ids, std::int64_t walk_cap) {
  using Found = std::optional<SqlStatement>;
  if (!display_walk_applies(args)) return Found{};
  const SearchWords sorted = sort_search_words(split_search_words(search_text));
  if (sorted.indexed.empty()) return Found{};
  // The newest hits come from the index in its own order, without reading
  // the older ones.
  auto newest = column_of_ints(
      connection,
      "SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ? ORDER BY rowid DESC LIMIT ?",
      {SqlValue(fts_match_expression(sorted.indexed)), SqlValue(DISPLAY_WALK_SAMPLE)});
  if (!newest) return std::unexpected(std::move(newest.error()));
  if (static_cast<std::int64_t>(newest->size()) < DISPLAY_WALK_SAMPLE) return Found{};
  std::int64_t held = static_cast<std::int64_t>(newest->size());
  if (!sorted.short_words.empty()) {
    std::vector<SqlValue> params{SqlValue(json_ids(*newest))};
    SearchWords short_only;
    short_only.short_words = sorted.short_words;
    const std::string sample_sql =
        "SELECT count(*) FROM json_each(?) search_sample CROSS JOIN clipboard_items ci ON ci.id = "
        "search_sample.value WHERE " +
        fts_text_condition(short_only, params);
    auto counted = column_of_ints(connection, sample_sql, params);
    if (!counted) return std::unexpected(std::move(counted.error()));
    held = counted->empty() ? 0 : counted->front();
  }
  if (held == 0) return Found{};
  // The sample spans this much of the newest history; the walk meets the
  // page's end after as many items as hold that many hits at this rate. The
  // ids stand in for the list's order, which a copy again moves an item up
  // in.
  const double span = static_cast<double>(std::max<std::int64_t>(history_ids - newest->back() + 1, 1));
  const double expected_walk = static_cast<double>(args.offset + args.limit) * span / static_cast<double>(held);
  if (expected_walk > static_cast<double>(walk_cap)) return Found{};
  return Found(build_display_walk_statement(search_text, args));
}

}  // namespace marlovent::search
