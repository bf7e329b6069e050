#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/analysis_queue.h"
#include "storage/clipboard_repository.h"

namespace marlovent::ai {

struct LocalAiUserOverride {
  std::int64_t item_id = 0;
  std::optional<std::string> user_label;
  std::vector<std::string> user_keywords;
  bool exclude_from_ai = false;
  bool exclude_from_semantic_search = false;
  std::string updated_at;
};

// Everything one analysis result writes; the store derives the rest.
struct AnalysisCacheWrite {
  std::int64_t item_id = 0;
  std::string content_hash;
  std::string model_version;
  std::string status;
  std::optional<std::string> label;
  std::optional<std::string> summary;
  std::vector<std::string> keywords;
  std::optional<std::string> error_message;
  std::optional<std::string> search_text;
  std::optional<std::string> reason;
  std::optional<double> confidence;
  bool indexable = true;
  std::optional<std::string> prompt_version;
};

storage::RepositoryResult<std::optional<LocalAiUserOverride>> get_local_ai_user_override(
    storage::ClipboardRepository& repository, std::int64_t item_id);
storage::RepositoryResult<std::optional<LocalAiAnalysisRecord>> get_local_ai_analysis_cache(
    storage::ClipboardRepository& repository, std::int64_t item_id, std::string_view content_hash,
    std::string_view model_version);
// NotFound when there is no such item.
storage::RepositoryResult<ItemAnalysisBasics> get_item_analysis_basics(storage::ClipboardRepository& repository,
                                                                       std::int64_t item_id);
// Up to `wanted` (clamped to 1..8) promising items without a completed row
// for their content, best first.
storage::RepositoryResult<std::vector<ItemAnalysisBasics>> list_auto_analysis_candidates(
    storage::ClipboardRepository& repository, std::string_view model_version, std::uint64_t wanted);
// Replaces the row of (item, content hash, model version) as a whole.
storage::RepositoryResult<LocalAiAnalysisRecord> upsert_local_ai_analysis_cache(storage::ClipboardRepository& repository,
                                                                                const AnalysisCacheWrite& write);

// The search text a row stores: the given one trimmed, else label, summary
// and keywords on lines of their own; none when nothing is left.
std::optional<std::string> stored_search_text(const AnalysisCacheWrite& write);

}  // namespace marlovent::ai
