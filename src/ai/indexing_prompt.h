#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/analysis_rules.h"
#include "history/item_records.h"
#include "settings/settings_records.h"

namespace marlovent::ai {

// Stored as the prompt version of every analysed or user-excluded row.
inline constexpr std::string_view LOCAL_AI_INDEXING_PROMPT_VERSION = "marlovent-local-ai-indexing-prompt-v1";

inline constexpr std::string_view kExcludedSummary = "Excluded from semantic search indexing";
inline constexpr std::string_view kExcludedSearchText = "not indexed privacy sensitive excluded";

// Why an item stays away from the model.
enum class IndexingExclusion { PrivateSourceApp, ExcludedSourceApp, SecretLikeContent };
std::string_view exclusion_reason(IndexingExclusion exclusion);

std::optional<IndexingExclusion> indexing_sensitivity_check(const history::HistoryItemDetail& item,
                                                            const settings::AppSettings& settings);
// None for an excluded item or one without any text to index.
std::optional<std::string> build_indexing_prompt(const history::HistoryItemDetail& item,
                                                 const settings::AppSettings& settings);
// None when the model's answer is not the seven-key object (or array).
std::optional<LocalAiIndexingAnalysis> parse_indexing_output(std::string_view output);
LocalAiIndexingAnalysis build_indexing_analysis(const history::HistoryItemDetail& item,
                                                const settings::AppSettings& settings,
                                                const RuleBasedDescription& description,
                                                const std::optional<std::string>& output);

// Removes every "<end_of_turn>" and then every "<eos>", wherever they stand.
std::string strip_turn_markers(std::string_view text);

}  // namespace marlovent::ai
