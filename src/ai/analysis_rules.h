#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/analysis_queue.h"
#include "history/item_records.h"

namespace marlovent::ai {

// The result of indexing one item, whether the model or the rules made it.
struct LocalAiIndexingAnalysis {
  std::string label;
  std::string summary;
  std::vector<std::string> keywords;
  std::string search_text;
  std::optional<std::string> reason;
  std::optional<double> confidence;
  bool indexable = true;
  friend bool operator==(const LocalAiIndexingAnalysis&, const LocalAiIndexingAnalysis&) = default;
};

struct RuleBasedDescription {
  std::string title;
  std::string summary;
  std::vector<std::string> keywords;
  friend bool operator==(const RuleBasedDescription&, const RuleBasedDescription&) = default;
};

struct TextClass {
  std::string_view label;  // json, url, error, command, code or memo
  std::string_view title;
};

inline constexpr std::string_view kRuleBasedReason = "Rule-based fallback metadata was used";
inline constexpr double kRuleBasedConfidence = 0.55;

// Longer texts keep their first `limit` characters followed by "...".
std::string indexing_truncate_chars(std::string_view text, std::size_t limit);
// One of the thirteen labels, from the label itself or one of its synonyms.
std::optional<std::string> normalize_indexing_label(std::string_view text);
// Trimmed, cut to 32, blanks and case-insensitive repeats dropped, at most 8.
std::vector<std::string> normalize_keywords(const std::vector<std::string>& keywords);
TextClass classify_text_content(std::string_view text);
std::string infer_indexing_label(std::string_view hint, history::ClipboardItemKind kind, std::string_view source);
// The text that stands for an item in prompts and checks.
std::string indexing_source_text(const history::HistoryItemDetail& item);
RuleBasedDescription describe_history_item_ja(const history::HistoryItemDetail& item,
                                              const std::optional<LocalAiImagePreprocess>& plan);
RuleBasedDescription describe_text_content_ja(std::string_view title, std::string_view text);
std::string fallback_search_text(std::string_view label, std::string_view summary,
                                 const std::vector<std::string>& keywords);
LocalAiIndexingAnalysis rule_based_indexing_output(const history::HistoryItemDetail& item,
                                                   const RuleBasedDescription& description);

}  // namespace marlovent::ai
