#include "search/indexed_statements.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

#include "core/utf8.h"
#include "search/display_walk.h"
#include "search/sql_params.h"

namespace marlovent::search {
namespace {

// The distinct application labels, one index seek each: a history holds a
// few dozen labels however many items it has.
constexpr std::string_view kLabels =
    "search_labels(label) AS (SELECT (SELECT source_app_label FROM clipboard_items WHERE source_app_label IS NOT "
    "NULL ORDER BY source_app_label LIMIT 1) UNION ALL SELECT (SELECT source_app_label FROM clipboard_items WHERE "
    "source_app_label > search_labels.label ORDER BY source_app_label LIMIT 1) FROM search_labels WHERE "
    "search_labels.label IS NOT NULL)";

// One word's side fields: the items of a matching label, of a matching file
// name, of a matching analysis.
constexpr std::string_view kLabelHits =
    "SELECT id FROM clipboard_items WHERE source_app_label IN (SELECT label FROM search_labels WHERE label LIKE +? "
    "ESCAPE '\\')";
constexpr std::string_view kFileHits =
    "SELECT clipboard_item_id FROM clipboard_file_items WHERE file_name LIKE +? ESCAPE '\\'";
// Analyses of an older content of the item are among these too: the page
// statement tests each side hit on its current analysis, and leaving the
// owner's join out here halves this scan.
constexpr std::string_view kAnalysisHits =
    "SELECT item_id FROM local_ai_analysis_cache WHERE status = 'completed' AND (label LIKE +? ESCAPE '\\' OR "
    "summary LIKE +? ESCAPE '\\' OR keywords_json LIKE +? ESCAPE '\\')";

// Items of a kind the full-text index does not hold, through the kind
// index: the exact search compares their content too.
constexpr std::string_view kUnindexedKinds =
    "SELECT id FROM clipboard_items WHERE item_kind < 'file' OR (item_kind > 'file' AND item_kind < 'image') OR "
    "(item_kind > 'image' AND item_kind < 'rich_text') OR (item_kind > 'rich_text' AND item_kind < 'text') OR "
    "item_kind > 'text'";

constexpr std::string_view kMatch = "SELECT rowid FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ?";

// "WITH RECURSIVE search_labels ..., search_hits(hit_id) AS (<hits>)" and its
// parameters, which lead those of the rest of the statement.
struct HitSet {
  std::string with;
  std::vector<SqlValue> params;
};

std::string_view longest(const std::vector<std::string>& words) {
  return *std::max_element(words.begin(), words.end(), [](const auto& a, const auto& b) {
    return core::char_count(a) < core::char_count(b);
  });
}

// The page of the hit set, fetched by id and sorted. CROSS JOIN keeps the
// hit set as the outer loop.
SqlStatement page_of_hits(HitSet hits, std::string_view alias, const std::string& condition,
                          std::vector<SqlValue> condition_params, const HistoryFilterArgs& args) {
  SqlStatement statement;
  statement.params = std::move(hits.params);
  for (auto& value : condition_params) statement.params.push_back(std::move(value));
  const bool plain = alias == "clipboard_items";
  const std::string columns = history::history_row_columns(plain ? "" : alias, args.include_local_ai);
  const std::string table = plain ? "clipboard_items" : "clipboard_items " + std::string(alias);
  statement.sql = hits.with + " SELECT " + columns + " FROM search_hits CROSS JOIN " + table + " ON " +
                  std::string(alias) + ".id = search_hits.hit_id";
  if (!condition.empty()) statement.sql += " WHERE " + condition;
  append_filters_order_page(statement, alias, condition.empty() ? " WHERE " : " AND ", args);
  return statement;
}

// The first column of every row of `sql`, as integers.
storage::SqliteResult<std::vector<std::int64_t>> select_ids(storage::Connection& connection, const std::string& sql,
                                                            const std::vector<SqlValue>& params) {
  // The texts here vary only with the number of words; every value is bound.
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_sql_values(*statement, params); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    ids.push_back(statement->column_int64(0));
  }
  return ids;
}

// The ids one part of the hit set selects, or nullopt when there are more
// than `limit`: the LIMIT lets a part stop as soon as it is too large.
storage::SqliteResult<std::optional<std::vector<std::int64_t>>> bounded_ids(storage::Connection& connection,
                                                                           std::string_view select,
                                                                           std::vector<SqlValue> params,
                                                                           std::int64_t limit) {
  params.emplace_back(limit + 1);
  auto ids = select_ids(connection, "WITH RECURSIVE " + std::string(kLabels) + " " + std::string(select) + " LIMIT ?",
                        params);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (static_cast<std::int64_t>(ids->size()) > limit) return std::optional<std::vector<std::int64_t>>{};
  return std::optional<std::vector<std::int64_t>>(std::move(*ids));
}

// One word's side hits in one statement: the items of a matching label,
// file name or analysis. UNION ALL spares the statement a table of the ids
// seen (the caller's set drops an id found twice); an id counted twice can
// only make a word's hits look too many sooner.
std::string word_side_hits() {
  std::string sql(kLabelHits);
  for (std::string_view part : {kFileHits, kAnalysisHits}) {
    sql += " UNION ALL ";
    sql += part;
  }
  return sql;
}
constexpr std::size_t kWordSideParams = 5;

// The items that can match every word in a side field: the intersection of
// the side hits of each word whose hits are no more than `limit`. nullopt
// when every word's are more.
storage::SqliteResult<std::optional<std::set<std::int64_t>>> common_side_hits(storage::Connection& connection,
                                                                              const std::vector<std::string>& words,
                                                                              std::int64_t limit) {
  std::optional<std::set<std::int64_t>> side;
  const std::string side_hits = word_side_hits();
  for (const auto& word : words) {
    std::vector<SqlValue> patterns(kWordSideParams, SqlValue(escape_like_pattern(word)));
    auto ids = bounded_ids(connection, side_hits, std::move(patterns), limit);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (!*ids) continue;
    std::set<std::int64_t> hits((*ids)->begin(), (*ids)->end());
    if (side) std::erase_if(*side, [&](std::int64_t id) { return !hits.contains(id); });
    else side = std::move(hits);
    if (side->empty()) break;
  }
  return side;
}

// Every item `partial` can answer: the text hits (the index's hits for the
// long words that hold the short ones too) and the side hits. An item must
// match every word in a side field, so the side hits are in every word's
// side hits: their intersection over the words whose hits are few.
struct FtsCandidates {
  // The text hits meet the defining condition already.
  std::vector<std::int64_t> text_hits;
  // Side hits that are no text hit: these are tested.
  std::vector<std::int64_t> side_hits;
};

// The full-text hits of two or more words, all long enough, are gathered
// whole: when the candidates are too many, the walk of the display order
// takes them instead of running the same lookup again.
constexpr std::int64_t kAllTextHits = std::numeric_limits<std::int64_t>::max() / 2;

// nullopt when the candidates are more than `limit` (the text hits, or the
// side hits of every word), or when no word is long enough for the index.
// Then `all_text_hits` holds the full-text hits when they were gathered
// whole.
storage::SqliteResult<std::optional<FtsCandidates>> gather_fts_candidates(
    storage::Connection& connection, const std::vector<std::string>& words, std::int64_t limit,
    std::optional<std::vector<std::int64_t>>& all_text_hits) {
  using Found = std::optional<FtsCandidates>;
  const SearchWords sorted = sort_search_words(words);
  // Without a word the index can look up, the text's hits are not bounded by
  // any index.
  if (sorted.indexed.empty()) return Found{};
  std::vector<SqlValue> text_params;
  const std::string text_hits =
      sorted.short_words.empty()
          ? std::string(kMatch)
          : "SELECT ci.id FROM clipboard_items ci WHERE " + fts_text_condition(sorted, text_params);
  if (sorted.short_words.empty()) text_params.emplace_back(fts_match_expression(words));
  // Only an AND of two or more words costs the index enough per hit to be
  // worth gathering whole: the hits of one word come cheaper from the walk's
  // own lookup than through the id array. A short word's test reads each
  // hit's row, so those hits stay bounded.
  const bool whole = sorted.short_words.empty() && sorted.indexed.size() >= 2;
  auto fts = bounded_ids(connection, text_hits, std::move(text_params), whole ? kAllTextHits : limit);
  if (!fts) return std::unexpected(std::move(fts.error()));
  if (!*fts) return Found{};
  const auto walk = [&]() {
    if (whole) all_text_hits = std::move(**fts);
    return Found{};
  };
  if (static_cast<std::int64_t>((*fts)->size()) > limit) return walk();
  const std::int64_t side_room = limit - static_cast<std::int64_t>((*fts)->size());
  auto side = common_side_hits(connection, words, limit);
  if (!side) return std::unexpected(std::move(side.error()));
  if (!*side) return walk();
  const std::set<std::int64_t> text_set((*fts)->begin(), (*fts)->end());
  std::vector<std::int64_t> side_only;
  for (const std::int64_t id : **side) {
    if (!text_set.contains(id)) side_only.push_back(id);
  }
  if (static_cast<std::int64_t>(side_only.size()) > side_room) return walk();
  return Found(FtsCandidates{std::move(**fts), std::move(side_only)});
}

std::string json_id_array(std::initializer_list<const std::vector<std::int64_t>*> lists) {
  std::string out = "[";
  for (const auto* ids : lists) {
    for (const std::int64_t id : *ids) {
      if (out.size() > 1) out += ',';
      out += std::to_string(id);
    }
  }
  return out + "]";
}

// How many of the long words' newest hits show how often the short words
// hold beside them: each costs a row read.
constexpr std::size_t kShortWordSample = 128;

}  // namespace

storage::SqliteResult<std::optional<SqlStatement>> build_short_word_walk(storage::Connection& connection,
                                                                         std::string_view search_text,
                                                                         const HistoryFilterArgs& args,
                                                                         std::int64_t max_hits,
                                                                         std::int64_t history_ids,
                                                                         std::int64_t walk_cap) {
  using Found = std::optional<SqlStatement>;
  const std::vector<std::string> words = split_search_words(search_text);
  const SearchWords sorted = sort_search_words(words);
  // The preferred application's rank is no index's order: that walk sorts
  // the whole history.
  if (sorted.indexed.empty() || sorted.short_words.empty() || args.preferred_app) return Found{};
  // Appended, not `std::string(kMatch) + "..."`: GCC 12 warns falsely of an
  // overflow in the inlined concatenation when headers are precompiled.
  std::string newest_sql(kMatch);
  newest_sql.append(" ORDER BY rowid DESC LIMIT ?");
  auto newest_hits = select_ids(connection, newest_sql, {SqlValue(fts_match_expression(sorted.indexed)), SqlValue(max_hits + 1)});
  if (!newest_hits) return std::unexpected(std::move(newest_hits.error()));
  if (static_cast<std::int64_t>(newest_hits->size()) <= max_hits) return Found{};
  newest_hits->resize(std::min(newest_hits->size(), kShortWordSample));
  std::vector<SqlValue> params{SqlValue(json_id_array({&*newest_hits}))};
  SearchWords short_only;
  short_only.short_words = sorted.short_words;
  const std::string sample_sql =
      "SELECT count(*) FROM json_each(?) search_sample CROSS JOIN clipboard_items ci ON ci.id = search_sample.value "
      "WHERE " +
      fts_text_condition(short_only, params);
  auto sample = select_ids(connection, sample_sql, params);
  if (!sample) return std::unexpected(std::move(sample.error()));
  const std::int64_t held = sample->empty() ? 0 : sample->front();
  if (held == 0) return Found{};
  // The sample's ids span this much of the newest history; the walk meets the
  // page after as many items as hold page-end text hits at that rate.
  const double span = static_cast<double>(std::max<std::int64_t>(history_ids - newest_hits->back() + 1, 1));
  const double expected_walk = static_cast<double>(args.offset + args.limit) * span / static_cast<double>(held);
  if (expected_walk > static_cast<double>(walk_cap)) return Found{};
  // Without side hits the walk tests every side field of every item it
  // passes. One word's side hits hold every item that matches in a side
  // field, and each word's costs a scan of the file names and analyses: the
  // longest word whose hits fit the bound is enough.
  std::vector<std::string> longest_first = words;
  std::stable_sort(longest_first.begin(), longest_first.end(), [](const auto& a, const auto& b) {
    return core::char_count(a) > core::char_count(b);
  });
  std::optional<std::set<std::int64_t>> side;
  for (const auto& word : longest_first) {
    auto hits = common_side_hits(connection, {word}, max_hits);
    if (!hits) return std::unexpected(std::move(hits.error()));
    if (*hits) {
      side = std::move(*hits);
      break;
    }
  }
  if (!side) return Found{};
  const std::vector<std::int64_t> side_ids(side->begin(), side->end());
  return Found(build_fts_statement_over_side_hits(search_text, json_id_array({&side_ids}), args));
}

std::int64_t indexed_search_max_hits(std::int64_t history_ids, std::uint64_t page_end) {
  const double balance = std::sqrt(static_cast<double>(std::max<std::int64_t>(history_ids, 0)) *
                                   static_cast<double>(std::max<std::uint64_t>(page_end, 1)));
  return std::clamp(static_cast<std::int64_t>(balance), INDEXED_SEARCH_MIN_HITS, INDEXED_SEARCH_MAX_HITS);
}

storage::SqliteResult<std::optional<SqlStatement>> build_indexed_fts_statement(
    storage::Connection& connection, std::string_view search_text, const HistoryFilterArgs& args,
    std::int64_t max_hits, std::optional<std::string>* text_hits) {
  const std::vector<std::string> words = split_search_words(search_text);
  std::optional<std::vector<std::int64_t>> all_text_hits;
  auto candidates = gather_fts_candidates(connection, words, max_hits, all_text_hits);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  if (!*candidates) {
    if (text_hits != nullptr && all_text_hits) *text_hits = json_id_array({&*all_text_hits});
    return std::optional<SqlStatement>{};
  }
  SqlStatement statement;
  statement.params.emplace_back(json_id_array({&(*candidates)->text_hits, &(*candidates)->side_hits}));
  statement.params.emplace_back(static_cast<std::int64_t>((*candidates)->text_hits.size()));
  // The text hits lead the id array, so the array's index tells them apart
  // and only the side hits are tested, on their side fields. The page's ids
  // are cut first and only its rows read whole: every candidate going
  // through the sort with its content and analysis columns cost several
  // times the search.
  statement.sql = "SELECT ci.id AS page_id FROM json_each(?) search_hits CROSS JOIN clipboard_items ci ON ci.id = "
                  "search_hits.value WHERE (search_hits.key < ? OR (" +
                  fts_side_conditions(words, statement.params) + "))";
  append_filters_order_page(statement, "ci", " AND ", args);
  const history::HistoryRowSelect row = history::history_row_select("ci", args.include_local_ai);
  statement.sql = "SELECT " + row.columns + " FROM (" + statement.sql +
                  ") search_page CROSS JOIN clipboard_items ci ON ci.id = search_page.page_id" + row.joins;
  build_history_order_by(statement.sql, "ci", args.preferred_app, statement.params);
  return std::optional<SqlStatement>(std::move(statement));
}
std::optional<SqlStatement> build_indexed_exact_statement(std::string_view search_text,
                                                          const HistoryFilterArgs& args) {
  const std::string normalized = normalize_search_text(search_text);
  const std::vector<std::string> words = split_search_words(normalized);
  if (words.empty()) return std::nullopt;
  // Every word of the normalised text lies whole in a field that matches,
  // up to ASCII case; the index finds words of three characters or more.
  std::vector<std::string> indexed;
  for (const auto& word : words) {
    if (core::char_count(word) >= 3) indexed.push_back(word);
  }
  if (indexed.empty()) return std::nullopt;
  HitSet hits;
  hits.params.emplace_back(fts_match_expression(indexed));
  const std::string pattern = escape_like_pattern(longest(words));
  const std::string side =
      "SELECT id FROM clipboard_items WHERE source_app_label IN (SELECT label FROM search_labels WHERE label LIKE +? "
      "ESCAPE '\\') UNION SELECT clipboard_item_id FROM clipboard_file_items WHERE file_name LIKE +? ESCAPE '\\' "
      "UNION SELECT item_id FROM local_ai_analysis_cache WHERE status = 'completed' AND (label LIKE +? ESCAPE '\\' OR "
      "summary LIKE +? ESCAPE '\\' OR keywords_json LIKE +? ESCAPE '\\')";
  for (int i = 0; i < 5; ++i) hits.params.emplace_back(pattern);
  hits.with = "WITH RECURSIVE " + std::string(kLabels) + ", search_hits(hit_id) AS (" + std::string(kMatch) +
              " UNION " + side + " UNION " + std::string(kUnindexedKinds) + ")";
  std::vector<SqlValue> condition_params(EXACT_MATCH_PARAMS, SqlValue(normalized));
  return page_of_hits(std::move(hits), "clipboard_items", exact_match_condition(), std::move(condition_params), args);
}

ItemsResult query_history_items_with_indexed_fts(storage::Connection& connection,
                                                 const std::filesystem::path& images_dir, std::string_view search_text,
                                                 const HistoryFilterArgs& args) {
  auto newest = connection.query_int64("SELECT COALESCE(MAX(id), 0) FROM clipboard_items");
  if (!newest) return storage::database_failure(std::move(newest.error()));
  const std::int64_t max_hits = indexed_search_max_hits(*newest, args.offset + args.limit);
  auto display = build_display_walk(connection, search_text, args, *newest, DISPLAY_WALK_CAP_PER_HIT * max_hits);
  if (!display) return storage::database_failure(std::move(display.error()));
  if (*display) return run_search_statement(connection, images_dir, OPERATION_WITH_FTS, **display);
  auto walk = build_short_word_walk(connection, search_text, args, max_hits, *newest, *newest / SHORT_WORD_WALK_PART);
  if (!walk) return storage::database_failure(std::move(walk.error()));
  if (*walk) return run_search_statement(connection, images_dir, OPERATION_WITH_FTS, **walk);
  std::optional<std::string> text_hits;
  auto indexed = build_indexed_fts_statement(connection, search_text, args, max_hits, &text_hits);
  if (!indexed) return storage::database_failure(std::move(indexed.error()));
  // Many hits fill the page early on the defining statement's walk of the
  // display order.
  const SqlStatement statement =
      indexed->has_value() ? std::move(**indexed)
      : text_hits          ? build_fts_statement_over_text_hits(search_text, std::move(*text_hits), args)
                           : build_fts_statement(search_text, args);
  return run_search_statement(connection, images_dir, OPERATION_WITH_FTS, statement);
}
ItemsResult query_history_items_with_indexed_exact(storage::Connection& connection,
                                                   const std::filesystem::path& images_dir,
                                                   std::string_view search_text, bool fts_usable,
                                                   const HistoryFilterArgs& args) {
  std::optional<SqlStatement> statement;
  if (fts_usable) statement = build_indexed_exact_statement(search_text, args);
  if (!statement) statement = build_exact_statement(search_text, args);
  return run_search_statement(connection, images_dir, OPERATION_WITH_EXACT, *statement);
}

}  // namespace marlovent::search
