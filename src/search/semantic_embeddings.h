#pragma once

// Filling and managing the semantic index: one item's vector, small
// batches of the items that most need one, and the bodies of the index
// commands. Everything runs on the calling command's thread.

#include <atomic>
#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "search/embedding_model_manager.h"
#include "search/lexical_embedding.h"
#include "search/semantic_index_store.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::search {

inline constexpr std::string_view SEMANTIC_TEXT_MISSING_MESSAGE = "semantic search text is missing";
inline constexpr std::string_view EMBEDDING_GENERATION_FAILED_MESSAGE = "embedding generation failed";
inline constexpr std::string_view SEMANTIC_RESULT_SKIPPED = "skipped";
inline constexpr std::string_view STOPPED_ALREADY_RUNNING = "already_running";

struct SemanticSearchEmbeddingResult {
  std::int64_t item_id = 0;
  std::string status;  // the stored row's, or "skipped"
  bool reused = false;
  std::string model_version;
  std::string source_text_hash;  // empty when skipped
  std::int64_t dimensions = 0;
};

constexpr auto describe(const SemanticSearchEmbeddingResult*) {
  return core::record(
      "SemanticSearchEmbeddingResult",
      core::field("itemId", &SemanticSearchEmbeddingResult::item_id),
      core::field("status", &SemanticSearchEmbeddingResult::status),
      core::field("reused", &SemanticSearchEmbeddingResult::reused),
      core::field("modelVersion", &SemanticSearchEmbeddingResult::model_version),
      core::field("sourceTextHash", &SemanticSearchEmbeddingResult::source_text_hash),
      core::field("dimensions", &SemanticSearchEmbeddingResult::dimensions));
}

struct SemanticEmbeddingBatchStatus {
  bool running = false;
  std::optional<std::string> stopped_reason;
  std::uint64_t requested_limit = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t generated_count = 0;
  std::uint64_t reused_count = 0;
  std::uint64_t skipped_count = 0;
  std::uint64_t failed_count = 0;
  bool model_prepared = false;
};

constexpr auto describe(const SemanticEmbeddingBatchStatus*) {
  return core::record(
      "SemanticEmbeddingBatchStatus",
      core::field("running", &SemanticEmbeddingBatchStatus::running),
      core::field("stoppedReason", &SemanticEmbeddingBatchStatus::stopped_reason),
      core::field("requestedLimit", &SemanticEmbeddingBatchStatus::requested_limit),
      core::field("candidateCount", &SemanticEmbeddingBatchStatus::candidate_count),
      core::field("generatedCount", &SemanticEmbeddingBatchStatus::generated_count),
      core::field("reusedCount", &SemanticEmbeddingBatchStatus::reused_count),
      core::field("skippedCount", &SemanticEmbeddingBatchStatus::skipped_count),
      core::field("failedCount", &SemanticEmbeddingBatchStatus::failed_count),
      core::field("modelPrepared", &SemanticEmbeddingBatchStatus::model_prepared));
}

struct SemanticSearchIndexStatus {
  SemanticSearchIndexCounts counts;
  EmbeddingModelState model_state = EmbeddingModelState::NotDownloaded;
};

constexpr auto describe(const SemanticSearchIndexStatus*) {
  return core::record(
      "SemanticSearchIndexStatus",
      core::computed("targetCount", +[](const SemanticSearchIndexStatus& r) { return r.counts.target_count; }),
      core::computed("readyCount", +[](const SemanticSearchIndexStatus& r) { return r.counts.ready_count; }),
      core::computed("failedCount", +[](const SemanticSearchIndexStatus& r) { return r.counts.failed_count; }),
      core::computed("lastUpdatedAt", +[](const SemanticSearchIndexStatus& r) { return r.counts.last_updated_at; }),
      core::field("modelState", &SemanticSearchIndexStatus::model_state));
}

struct SemanticSearchIndexDeleteResult {
  std::uint64_t deleted_embeddings = 0;
  SemanticSearchIndexStatus status;
};

constexpr auto describe(const SemanticSearchIndexDeleteResult*) {
  return core::record(
      "SemanticSearchIndexDeleteResult",
      core::field("deletedEmbeddings", &SemanticSearchIndexDeleteResult::deleted_embeddings),
      core::field("status", &SemanticSearchIndexDeleteResult::status));
}

core::Json to_json_value(const SemanticSearchEmbeddingResult& result);
core::Json to_json_value(const SemanticEmbeddingBatchStatus& status);
core::Json to_json_value(const SemanticSearchIndexStatus& status);
core::Json to_json_value(const SemanticSearchIndexDeleteResult& result);

class SemanticEmbeddingError {
 public:
  enum class Kind { Repository, AnalysisMissing, Excluded, SearchTextMissing, ModelNotPrepared, Model, Embedding };

  SemanticEmbeddingError(storage::ClipboardRepositoryError error) : kind_(Kind::Repository), cause_(std::move(error)) {}
  SemanticEmbeddingError(EmbeddingModelError error) : kind_(Kind::Model), cause_(std::move(error)) {}
  SemanticEmbeddingError(LexicalEmbeddingError error) : kind_(Kind::Embedding), cause_(error) {}
  static SemanticEmbeddingError analysis_missing() { return SemanticEmbeddingError(Kind::AnalysisMissing); }
  static SemanticEmbeddingError excluded() { return SemanticEmbeddingError(Kind::Excluded); }
  static SemanticEmbeddingError search_text_missing() { return SemanticEmbeddingError(Kind::SearchTextMissing); }
  static SemanticEmbeddingError model_not_prepared() { return SemanticEmbeddingError(Kind::ModelNotPrepared); }

  Kind kind() const { return kind_; }
  const storage::ClipboardRepositoryError* repository_error() const {
    return std::get_if<storage::ClipboardRepositoryError>(&cause_);
  }
  const EmbeddingModelError* model_error() const { return std::get_if<EmbeddingModelError>(&cause_); }
  const LexicalEmbeddingError* embedding_error() const { return std::get_if<LexicalEmbeddingError>(&cause_); }

 private:
  explicit SemanticEmbeddingError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::variant<std::monostate, storage::ClipboardRepositoryError, EmbeddingModelError, LexicalEmbeddingError> cause_;
};

std::string semantic_embedding_error_message(const SemanticEmbeddingError& error);

template <class T>
using SemanticEmbeddingResult = core::Expected<T, SemanticEmbeddingError>;

// SEMANTIC_EMBEDDING_BATCH_RUNNING: lets one batch run at a time, whatever
// thread asks.
std::atomic<bool>& semantic_embedding_batch_running();

SemanticSearchEmbeddingResult semantic_embedding_result(const SemanticSearchEmbeddingRecord& row, bool reused);
SemanticEmbeddingBatchStatus semantic_embedding_batch_stopped(std::uint64_t limit, std::string_view reason);

// Embeds the item's local AI search text (trimmed) and stores it, or keeps
// a ready vector of the same text. Never prepares the model. Items that are
// excluded from the semantic index (private source, ignored application,
// the user's exclusion) are refused with Excluded.
SemanticEmbeddingResult<SemanticSearchEmbeddingResult> generate_semantic_search_embedding(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::int64_t item_id);

SemanticEmbeddingResult<SemanticEmbeddingBatchStatus> generate_missing_semantic_embeddings(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::uint64_t limit);

// The same behind the single-flight guard: a second caller meanwhile gets
// a stopped status with "already_running".
SemanticEmbeddingResult<SemanticEmbeddingBatchStatus> run_semantic_embedding_batch(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::uint64_t limit);

// Bodies of the index commands; their errors are the commands' texts.
core::Expected<SemanticSearchIndexStatus, std::string> get_semantic_search_index_status(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models);
core::Expected<SemanticSearchIndexDeleteResult, std::string> delete_semantic_search_index(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models);

}  // namespace marlovent::search
