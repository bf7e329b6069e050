#include "search/display_walk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// A place in the order of the items that are not pinned.
struct OrderKey {
  std::string last_copied_at;
  std::int64_t id = 0;
};

// Where an unpinned part of the walk starts and ends: after `after` (if any)
// and at `until` (if any, included), both in the list's order.
struct Window {
  std::optional<OrderKey> after;
  std::optional<OrderKey> until;
};

// One part of the list, walked in its order up to `limit` items: the pinned
// items through their own index, the others through the order index, which
// lets the walk stop once the page is full or at the window's end.
void append_walk_part(SqlStatement& statement, const std::vector<std::string>& words, bool pinned,
                      const HistoryFilterArgs& args, const Window& window, std::int64_t limit) {
  statement.sql += "SELECT ci.id AS walk_id, ci.pinned_at AS walk_pinned, ci.last_copied_at AS walk_copied FROM "
                   "clipboard_items ci";
  statement.sql += pinned ? " WHERE ci.pinned_at IS NOT NULL AND "
                          : " INDEXED BY idx_clipboard_items_last_copied_order WHERE ci.pinned_at IS NULL AND ";
  // The window as ranges of the order index; both columns are NOT NULL.
  if (window.after) {
    statement.sql += "(ci.last_copied_at, ci.id) < (?, ?) AND ";
    statement.params.emplace_back(window.after->last_copied_at);
    statement.params.emplace_back(window.after->id);
  }
  if (window.until) {
    statement.sql += "(ci.last_copied_at, ci.id) >= (?, ?) AND ";
    statement.params.emplace_back(window.until->last_copied_at);
    statement.params.emplace_back(window.until->id);
  }
  // Apart: the parameters follow the text's order.
  statement.sql += '(';
  statement.sql += walk_text_condition(sort_search_words(words), statement.params);
  statement.sql += " OR (";
  statement.sql += fts_side_conditions(words, statement.params) + "))";
  append_history_filters(statement, "ci", " AND ", args);
  statement.sql += pinned ? " ORDER BY ci.pinned_at DESC, ci.last_copied_at DESC, ci.id DESC LIMIT ?"
                          : " ORDER BY ci.last_copied_at DESC, ci.id DESC LIMIT ?";
  statement.params.emplace_back(limit);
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
  const auto page_end = static_cast<std::int64_t>(args.offset + args.limit);
  append_walk_part(statement, words, true, args, Window{}, page_end);
  statement.sql += ")";
  // Only pinned items pass the filter: the others' walk would pass them all.
  if (!args.pinned_only) {
    statement.sql += " UNION ALL SELECT * FROM (";
    append_walk_part(statement, words, false, args, Window{}, page_end);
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
                                                                      std::int64_t /*history_ids*/,
                                                                      std::int64_t walk_cap,
                                                                      const DisplayWalkFirstWindow& first_window) {
  using Found = std::optional<SqlStatement>;
  if (!display_walk_applies(args)) return Found{};
  const std::vector<std::string> words = split_search_words(search_text);
  const SearchWords sorted = sort_search_words(words);
  if (sorted.indexed.empty()) return Found{};
  // A word the index holds few times is looked up: its first hits in the
  // index's own order, which the index reads no further than it needs.
  auto first_hits = column_of_ints(
      connection,
      "SELECT count(*) FROM (SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ? LIMIT ?)",
      {SqlValue(fts_match_expression(sorted.indexed)), SqlValue(DISPLAY_WALK_SAMPLE)});
  if (!first_hits) return std::unexpected(std::move(first_hits.error()));
  if (first_hits->empty() || first_hits->front() < DISPLAY_WALK_SAMPLE) return Found{};

  const auto page_end = static_cast<std::int64_t>(args.offset + args.limit);
  const auto walk = [&](bool pinned, const Window& window, std::int64_t limit) {
    SqlStatement part;
    append_walk_part(part, words, pinned, args, window, limit);
    part.sql = "SELECT walk_id FROM (" + part.sql + ")";
    return column_of_ints(connection, part.sql, part.params);
  };
  auto key_at = [&](std::int64_t position) -> storage::SqliteResult<std::optional<OrderKey>> {
    auto statement = connection.prepare_cached(
        "SELECT last_copied_at, id FROM clipboard_items INDEXED BY idx_clipboard_items_last_copied_order ORDER BY "
        "last_copied_at DESC, id DESC LIMIT 1 OFFSET ?");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, position - 1); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<OrderKey>{};
    return std::optional<OrderKey>(OrderKey{statement->column_text(0), statement->column_int64(1)});
  };
  // The items that are not pinned, in two windows of the order: the first,
  // walked before the pinned items so that a lookup costs no pinned walk,
  // shows how often items hold the words; the second goes on only while the
  // walk is expected to meet the page's end within the cap (counting no
  // pinned hit); else the lookup.
  std::vector<std::int64_t> others;
  std::optional<OrderKey> first_end;
  if (!args.pinned_only) {
    const std::int64_t first_rows =
        std::min(walk_cap, std::max(first_window.least_rows, first_window.rows_per_hit * page_end));
    auto end = key_at(first_rows);
    if (!end) return std::unexpected(std::move(end.error()));
    first_end = std::move(*end);
    auto first = walk(false, Window{std::nullopt, first_end}, page_end);
    if (!first) return std::unexpected(std::move(first.error()));
    others = std::move(*first);
    const auto held = static_cast<std::int64_t>(others.size());
    if (held < page_end && first_end) {
      if (held == 0) return Found{};
      const double expected =
          static_cast<double>(first_rows) * static_cast<double>(page_end) / static_cast<double>(held);
      if (expected > static_cast<double>(walk_cap)) return Found{};
    }
  }
  auto page = walk(true, Window{}, page_end);
  if (!page) return std::unexpected(std::move(page.error()));
  const std::int64_t needed = page_end - static_cast<std::int64_t>(page->size());
  if (needed > 0 && !args.pinned_only) {
    const auto held = static_cast<std::int64_t>(others.size());
    if (held < needed && first_end) {
      auto last_end = key_at(walk_cap);
      if (!last_end) return std::unexpected(std::move(last_end.error()));
      auto rest = walk(false, Window{first_end, *last_end}, needed - held);
      if (!rest) return std::unexpected(std::move(rest.error()));
      if (held + static_cast<std::int64_t>(rest->size()) < needed && *last_end) return Found{};
      others.insert(others.end(), rest->begin(), rest->end());
    }
    const auto taken = std::min<std::size_t>(others.size(), static_cast<std::size_t>(needed));
    page->insert(page->end(), others.begin(), others.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  // The page's ids, read whole in the list's order.
  std::vector<std::int64_t> ids;
  for (std::size_t i = static_cast<std::size_t>(args.offset); i < page->size(); ++i) ids.push_back((*page)[i]);
  SqlStatement statement;
  statement.params.emplace_back(json_ids(ids));
  const history::HistoryRowSelect row = history::history_row_select("ci", args.include_local_ai);
  statement.sql = "SELECT " + row.columns +
                  " FROM json_each(?) search_page CROSS JOIN clipboard_items ci ON ci.id = search_page.value" +
                  row.joins;
  build_history_order_by(statement.sql, "ci", std::nullopt, statement.params);
  return Found(std::move(statement));
}

}  // namespace marlovent::search
