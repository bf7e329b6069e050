#include "search/hybrid_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "privacy/secret_like.h"
#include "core/utf8.h"
#include "search/indexed_statements.h"
#include "search/lexical_embedding.h"
#include "search/semantic_index_store.h"
#include "search/sql_params.h"
#include "core/unicode_tables.h"

namespace marlovent::search {
namespace {

struct ExpansionGroup {
  std::array<std::string_view, 11> terms;
  std::string_view expansion;
};

constexpr std::array<ExpansionGroup, 4> kExpansions = {{
    {{"ログイン", "サインイン", "認証", "できない", "入れない", "login", "signin", "auth"},
     "login signin sign-in authentication auth failed failure error cannot unable denied credential password"},
    {{"請求", "領収", "支払い", "支払", "決済", "注文", "invoice", "receipt", "payment", "billing", "order"},
     "invoice receipt order payment paid billing bill charge purchase subscription checkout"},
    {{"react", "表示", "崩れ", "画面", "ui", "css", "layout"},
     "react css ui layout render rendering display style component visual broken overflow alignment"},
    {{"エラー", "失敗", "例外", "error", "exception", "failed"},
     "error exception failed failure stack trace crash problem issue"},
}};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string join_with_spaces(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(parts[i]);
  }
  return out;
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// A token character of the exact-match rule: a letter or number, "-", "."
// or "_".
bool is_exact_token_char(char32_t cp) {
  return cp == '-' || cp == '.' || cp == '_' || core::is_alphabetic(cp) || core::is_number(cp);
}

bool any_token_equals(std::string_view field, const std::string& normalized_query) {
  const auto token_matches = [&](std::size_t from, std::size_t to) {
    return to > from && normalize_search_text(field.substr(from, to - from)) == normalized_query;
  };
  std::size_t token_start = 0;
  for (std::size_t pos = 0; pos < field.size();) {
    const std::size_t at = pos;
    if (is_exact_token_char(core::next_code_point(field, pos))) continue;
    if (token_matches(token_start, at)) return true;
    token_start = pos;
  }
  return token_matches(token_start, field.size());
}

}  // namespace

SqlStatement build_semantic_candidate_statement(const HistoryFilterArgs& args) {
  SqlStatement statement;
  statement.sql =
      "SELECT embedding.item_id, embedding.embedding_blob, embedding.search_text, ci.source_app_key FROM "
      "semantic_search_embeddings embedding INNER JOIN clipboard_items ci ON ci.id = embedding.item_id AND "
      "ci.content_hash = embedding.content_hash LEFT JOIN local_ai_user_overrides user_override ON "
      "user_override.item_id = embedding.item_id WHERE embedding.embedding_model_version = ?1 AND embedding.status = "
      "'ready' AND ci.source_app_private = 0 AND COALESCE(user_override.exclude_from_ai, 0) = 0 AND "
      "COALESCE(user_override.exclude_from_semantic_search, 0) = 0";
  // Built in place: a temporary string moved into the variant trips a
  // false array-bounds warning of GCC 12.
  statement.params.emplace_back(std::in_place_type<std::string>, LEXICAL_EMBEDDING_MODEL_VERSION);
  std::vector<std::string> conditions = build_history_filters("ci", args.kind, args.pinned_only, args.date_cutoff);
  for (auto& value : optional_text_param(args.date_cutoff)) statement.params.push_back(std::move(value));
  build_ai_category_filter(conditions, statement.params, "ci", args.ai_category);
  for (const auto& condition : conditions) statement.sql += " AND " + condition;
  statement.sql += " ORDER BY embedding.updated_at DESC LIMIT ?";
  statement.params.emplace_back(SEMANTIC_CANDIDATE_LIMIT);
  return statement;
}

namespace {

storage::RepositoryResult<std::vector<SemanticHit>> semantic_hits(storage::Connection& connection,
                                                                 const std::vector<float>& query,
                                                                 const HistoryFilterArgs& args) {
  auto ignored = ignored_app_keys(connection);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  const SqlStatement candidates = build_semantic_candidate_statement(args);
  auto statement = connection.prepare_cached(candidates.sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = bind_sql_values(*statement, candidates.params); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<SemanticHit> hits;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) break;
    auto item_id = storage::from_sqlite(statement->get_int64(0));
    if (!item_id) return std::unexpected(std::move(item_id.error()));
    // Read in place and scored first: copying every candidate's vector and
    // text was most of the loop, and most candidates score below the floor.
    // A text column of another type still fails the search, as its read
    // would.
    auto blob = storage::from_sqlite(statement->get_blob_view(1));
    if (!blob) return std::unexpected(std::move(blob.error()));
    if (statement->column_type(2) != SQLITE_TEXT) {
      return std::unexpected(storage::from_sqlite(statement->get_text(2)).error());
    }
    if (const int type = statement->column_type(3); type != SQLITE_TEXT && type != SQLITE_NULL) {
      return std::unexpected(storage::from_sqlite(statement->get_optional_text(3)).error());
    }
    if (blob->size() % 4 != 0) continue;
    const std::size_t n = std::min(blob->size() / 4, query.size());
    if (n == 0) continue;
    double dot = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      dot += static_cast<double>(embedding_value_at(*blob, i)) * static_cast<double>(query[i]);
    }
    const double score = dot > 0.0 ? dot : 0.0;
    if (score < SEMANTIC_MIN_SCORE) continue;
    auto app_key = storage::from_sqlite(statement->get_optional_text(3));
    if (!app_key) return std::unexpected(std::move(app_key.error()));
    if (is_ignored_app(*app_key, *ignored)) continue;
    auto search_text = storage::from_sqlite(statement->get_text(2));
    if (!search_text) return std::unexpected(std::move(search_text.error()));
    // A secret-like search text is never a hit. Asked only of rows that
    // would be hits: the answer is the same and the check is the costly
    // part of the loop.
    if (privacy::detect_secret_like(*search_text)) continue;
    hits.push_back({*item_id, score});
  }
  return hits;
}

ItemsResult read_items_by_id(storage::Connection& connection, const std::filesystem::path& images_dir,
                             const std::vector<std::int64_t>& ids, bool include_local_ai) {
  if (ids.empty()) return std::vector<history::HistoryItem>{};
  std::string sql = "SELECT " + history::history_row_columns("", include_local_ai) + " FROM clipboard_items WHERE id IN (";
  std::vector<SqlValue> params;
  params.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(ids[i]);
  }
  sql += ")";
  return history::read_items(connection, images_dir, sql, params);
}

struct Scored {
  history::HistoryItem item;
  double score = 0.0;
};

bool ranks_before(const Scored& a, const Scored& b) {
  if (a.score != b.score) return a.score > b.score;
  const bool a_pinned = a.item.pinned_at.has_value();
  const bool b_pinned = b.item.pinned_at.has_value();
  if (a_pinned != b_pinned) return a_pinned;
  if (a_pinned && *a.item.pinned_at != *b.item.pinned_at) return *a.item.pinned_at > *b.item.pinned_at;
  if (a.item.last_copied_at != b.item.last_copied_at) return a.item.last_copied_at > b.item.last_copied_at;
  return a.item.id > b.item.id;
}

}  // namespace

std::uint64_t hybrid_search_window(std::uint64_t limit, std::uint64_t offset) {
  return std::min(saturating_add(saturating_add(limit, offset), 48), std::max<std::uint64_t>(limit, 160));
}

std::string expand_semantic_query(std::string_view search_text) {
  const std::string lowered = core::unicode_lowercase(search_text);
  std::vector<std::string_view> words{search_text};
  for (const auto& group : kExpansions) {
    const bool matches = std::any_of(group.terms.begin(), group.terms.end(), [&](std::string_view term) {
      return !term.empty() && lowered.find(term) != std::string::npos;
    });
    if (matches) words.push_back(group.expansion);
  }
  return join_with_spaces(words);
}

double text_match_score(std::string_view candidate, std::string_view query) {
  const std::string normalized_candidate = normalize_search_text(candidate);
  const std::string normalized_query = normalize_search_text(query);
  if (normalized_candidate.empty() || normalized_query.empty()) return 0.0;
  if (normalized_candidate.find(normalized_query) != std::string::npos) return 1.0;
  const std::vector<std::string> words = split_search_words(normalized_query);
  std::size_t found = 0;
  for (const auto& word : words) {
    if (normalized_candidate.find(word) != std::string::npos) ++found;
  }
  if (found == words.size()) return 0.9;
  return (static_cast<double>(found) / static_cast<double>(words.size())) * 0.4;
}

double hybrid_score(HistorySearchMode mode, const HybridFeatures& f) {
  // The order of the additions fixes the last bit of the score.
  if (mode == HistorySearchMode::SemanticOnly) {
    const auto& w = SEMANTIC_ONLY_SCORE_WEIGHTS;
    double score = f.exact * w.exact + f.sem * w.sem;
    score += f.text * w.text;
    score += f.ai * w.ai;
    if (f.pinned) score += w.pinned;
    score += f.app * w.app;
    score += f.rank * w.rank;
    return score;
  }
  const auto& w = SMART_SCORE_WEIGHTS;
  double score = f.exact * w.exact;
  score += f.text * w.text;
  score += f.ai * w.ai;
  score += f.sem * w.sem;
  if (f.pinned) score += w.pinned;
  score += f.app * w.app;
  score += f.rank * w.rank;
  return score;
}

bool exact_feature_matches(const history::HistoryItem& item, const std::string& normalized_query) {
  if (normalized_query.empty()) return false;
  const std::array<std::string_view, 5> fields = {item.content, text_or_empty(item.ocr_text),
                                                   text_or_empty(item.source_app_label),
                                                   text_or_empty(item.local_ai_label),
                                                   text_or_empty(item.local_ai_summary)};
  for (const auto field : fields) {
    if (normalize_search_text(field) == normalized_query) return true;
  }
  // A token holds no white space, so a query of several words never equals
  // one.
  if (normalized_query.find(' ') == std::string::npos) {
    for (const auto field : fields) {
      if (any_token_equals(field, normalized_query)) return true;
    }
  }
  return std::any_of(item.file_items.begin(), item.file_items.end(), [&](const history::HistoryFileItem& file) {
    return normalize_search_text(file.file_name) == normalized_query;
  });
}

ItemsResult query_history_items_with_semantic(storage::Connection& connection,
                                              const std::filesystem::path& images_dir, std::string_view search_text,
                                              HistorySearchMode mode, bool fts_usable, const HistoryFilterArgs& args,
                                              bool semantic_enabled) {
  const std::uint64_t window = hybrid_search_window(args.limit, args.offset);
  const bool semantic_only = mode == HistorySearchMode::SemanticOnly;

  std::vector<SemanticHit> hits;
  const bool semantic_runs =
      semantic_enabled && core::char_count(core::trim_unicode_whitespace(search_text)) >= SEMANTIC_MIN_QUERY_CHARS;
  if (!semantic_runs && semantic_only) return std::vector<history::HistoryItem>{};
  if (semantic_runs) {
    auto query = compute_lexical_embedding(expand_semantic_query(search_text));
    if (query) {
      auto found = semantic_hits(connection, query->values, args);
      if (!found) return std::unexpected(std::move(found.error()));
      hits = std::move(*found);
    }
    std::sort(hits.begin(), hits.end(), [](const SemanticHit& a, const SemanticHit& b) {
      return a.score != b.score ? a.score > b.score : a.item_id > b.item_id;
    });
    if (hits.size() > window) hits.resize(static_cast<std::size_t>(window));
    if (semantic_only && hits.empty()) return std::vector<history::HistoryItem>{};
  }

  HistoryFilterArgs lexical_args = args;
  lexical_args.limit = window;
  lexical_args.offset = 0;
  auto lexical = fts_usable ? query_history_items_with_indexed_fts(connection, images_dir, search_text, lexical_args)
                            : query_history_items_with_like(connection, images_dir, search_text, true, lexical_args);
  if (!lexical) return std::unexpected(std::move(lexical.error()));

  std::unordered_map<std::int64_t, std::size_t> lexical_position;
  for (std::size_t i = 0; i < lexical->size(); ++i) lexical_position.emplace((*lexical)[i].id, i);
  std::unordered_map<std::int64_t, double> semantic_score;
  std::vector<std::int64_t> missing;
  for (const auto& hit : hits) {
    semantic_score.emplace(hit.item_id, hit.score);
    if (!lexical_position.contains(hit.item_id)) missing.push_back(hit.item_id);
  }
  auto fetched = read_items_by_id(connection, images_dir, missing, args.include_local_ai);
  if (!fetched) return std::unexpected(std::move(fetched.error()));

  std::vector<history::HistoryItem> union_items = std::move(*lexical);
  for (auto& item : *fetched) union_items.push_back(std::move(item));

  const std::string normalized_query = normalize_search_text(search_text);
  const double w = static_cast<double>(window);
  std::vector<Scored> scored;
  scored.reserve(union_items.size());
  for (auto& item : union_items) {
    HybridFeatures features;
    if (const auto hit = semantic_score.find(item.id); hit != semantic_score.end()) features.sem = hit->second;
    if (semantic_only && features.sem <= 0.0) continue;
    features.exact = exact_feature_matches(item, normalized_query) ? 1.0 : 0.0;

    std::vector<std::string_view> text_parts{item.content, text_or_empty(item.ocr_text),
                                             text_or_empty(item.source_app_label)};
    for (const auto& file : item.file_items) {
      text_parts.push_back(file.file_name);
      text_parts.push_back(text_or_empty(file.extension));
    }
    features.text = text_match_score(join_with_spaces(text_parts), search_text);

    std::vector<std::string_view> ai_parts{text_or_empty(item.local_ai_label), text_or_empty(item.local_ai_summary)};
    for (const auto& keyword : item.local_ai_keywords) ai_parts.push_back(keyword);
    features.ai = text_match_score(join_with_spaces(ai_parts), search_text);

    features.app = args.preferred_app && item.source_app_key && *args.preferred_app == *item.source_app_key ? 1.0 : 0.0;
    if (const auto at = lexical_position.find(item.id); at != lexical_position.end()) {
      features.rank = std::min(1.0, (w - static_cast<double>(at->second)) / w);
    }
    features.pinned = item.pinned_at.has_value();
    const double score = hybrid_score(mode, features);
    scored.push_back({std::move(item), score});
  }

  std::sort(scored.begin(), scored.end(), ranks_before);
  std::vector<history::HistoryItem> page;
  const std::uint64_t skip = std::min<std::uint64_t>(args.offset, scored.size());
  for (std::uint64_t i = skip; i < scored.size() && page.size() < args.limit; ++i) {
    page.push_back(std::move(scored[static_cast<std::size_t>(i)].item));
  }
  return page;
}

}  // namespace marlovent::search
