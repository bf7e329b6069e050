#pragma once

// The hybrid search of the modes smart and semantic_only: the lexical
// search and the stored vectors of the semantic index, merged, scored with
// fixed weights and cut to the page.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_statements.h"

namespace marlovent::search {

inline constexpr std::size_t SEMANTIC_MIN_QUERY_CHARS = 3;
inline constexpr std::int64_t SEMANTIC_CANDIDATE_LIMIT = 800;
inline constexpr double SEMANTIC_MIN_SCORE = 0.015;

struct SemanticHit {
  std::int64_t item_id = 0;
  double score = 0.0;
};

struct HybridScoreWeights {
  double sem;
  double exact;
  double text;
  double ai;
  double pinned;
  double app;
  double rank;
};

inline constexpr HybridScoreWeights SMART_SCORE_WEIGHTS{90, 100, 80, 60, 20, 8, 8};
inline constexpr HybridScoreWeights SEMANTIC_ONLY_SCORE_WEIGHTS{100, 20, 10, 8, 5, 4, 2};

// How many lexical results and semantic hits take part:
// min(limit + offset + 48, max(limit, 160)).
std::uint64_t hybrid_search_window(std::uint64_t limit, std::uint64_t offset);

// The search text followed by the expansion text of every synonym group
// one of whose terms occurs in the lower-cased text.
std::string expand_semantic_query(std::string_view search_text);

// 1 when the normalised candidate contains the normalised query, 0.9 when
// it contains each of its words, else 0.4 × the share of words it contains.
double text_match_score(std::string_view candidate, std::string_view query);

// The features of one item and its score, for the weights of the mode.
struct HybridFeatures {
  double sem = 0.0;
  double exact = 0.0;
  double text = 0.0;
  double ai = 0.0;
  bool pinned = false;
  double app = 0.0;
  double rank = 0.0;
};
double hybrid_score(HistorySearchMode mode, const HybridFeatures& features);

// The exact feature: the normalised query equals a whole field, one token
// of a field, or a file name of the item.
bool exact_feature_matches(const history::HistoryItem& item, const std::string& normalized_query);

// The stored vectors that may be semantic hits: ready rows of current
// contents, not private and not excluded by the user, under the same
// filters as the lexical part; the newest 800.
SqlStatement build_semantic_candidate_statement(const HistoryFilterArgs& args);

// The page for a non-empty search text in mode smart or semantic_only,
// already ranked, skipped and cut. The caller holds the store's lock.
ItemsResult query_history_items_with_semantic(storage::Connection& connection,
                                              const std::filesystem::path& images_dir, std::string_view search_text,
                                              HistorySearchMode mode, bool fts_usable, const HistoryFilterArgs& args,
                                              bool semantic_enabled);

}  // namespace marlovent::search
