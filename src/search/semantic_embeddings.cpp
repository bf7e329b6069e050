#include "search/semantic_embeddings.h"

#include <algorithm>

#include "core/utf8.h"

namespace marlovent::search {
namespace {

using storage::ClipboardRepositoryError;

// What generation needs of an item: its current content and whether the
// user or the privacy rules keep it out of the semantic index.
struct ItemForEmbedding {
  std::string content_hash;
  bool excluded = false;
};

// What generation needs of the item's analysis row.
struct AnalysisForEmbedding {
  std::optional<std::string> search_text;
  bool indexable = true;
};

storage::RepositoryResult<ItemForEmbedding> read_item_for_embedding(storage::ClipboardRepository& repository,
                                                                    std::int64_t item_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare(
      "SELECT ci.content_hash, ci.source_app_key, ci.source_app_private, "
      "COALESCE(user_override.exclude_from_ai, 0), COALESCE(user_override.exclude_from_semantic_search, 0) "
      "FROM clipboard_items ci LEFT JOIN local_ai_user_overrides user_override ON user_override.item_id = ci.id "
      "WHERE ci.id = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind(1, item_id); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::unexpected(ClipboardRepositoryError::not_found());
  auto hash = storage::from_sqlite(statement->get_text(0));
  if (!hash) return std::unexpected(std::move(hash.error()));
  auto app_key = storage::from_sqlite(statement->get_optional_text(1));
  if (!app_key) return std::unexpected(std::move(app_key.error()));
  ItemForEmbedding item;
  item.content_hash = std::move(*hash);
  item.excluded = statement->column_int64(2) != 0 || statement->column_int64(3) != 0 || statement->column_int64(4) != 0;
  if (!item.excluded) {
    auto ignored = ignored_app_keys(connection);
    if (!ignored) return std::unexpected(std::move(ignored.error()));
    item.excluded = is_ignored_app(*app_key, *ignored);
  }
  return item;
}

storage::RepositoryResult<std::optional<AnalysisForEmbedding>> read_analysis_for_embedding(
    storage::ClipboardRepository& repository, std::int64_t item_id, const std::string& content_hash) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto statement = (**guard).prepare(
      "SELECT search_text, indexable FROM local_ai_analysis_cache WHERE item_id = ?1 AND content_hash = ?2 AND "
      "model_version = ?3 LIMIT 1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(item_id, content_hash, LOCAL_AI_SAFETY_MODEL_VERSION); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<AnalysisForEmbedding>{};
  auto search_text = storage::from_sqlite(statement->get_optional_text(0));
  if (!search_text) return std::unexpected(std::move(search_text.error()));
  auto indexable = storage::from_sqlite(statement->get_bool(1));
  if (!indexable) return std::unexpected(std::move(indexable.error()));
  return std::optional<AnalysisForEmbedding>(AnalysisForEmbedding{std::move(*search_text), *indexable});
}

SemanticEmbeddingWrite failed_write(std::string source_hash, std::string search_text, std::string_view message) {
  SemanticEmbeddingWrite write;
  write.source_text_hash = std::move(source_hash);
  write.search_text = std::move(search_text);
  write.status = std::string(EMBEDDING_STATUS_FAILED);
  write.error_message = std::string(message);
  return write;
}

SemanticEmbeddingResult<EmbeddingModelStatus> lexical_model_status(EmbeddingModelManager& models) {
  auto status = models.get_local_ai_embedding_model_status(LEXICAL_EMBEDDING_MODEL_ID);
  if (!status) return std::unexpected(SemanticEmbeddingError(std::move(status.error())));
  return std::move(*status);
}

// Clears the single-flight flag however the batch ends.
class BatchFlagRelease {
 public:
  BatchFlagRelease() = default;
  BatchFlagRelease(const BatchFlagRelease&) = delete;
  BatchFlagRelease& operator=(const BatchFlagRelease&) = delete;
  ~BatchFlagRelease() { semantic_embedding_batch_running().store(false, std::memory_order_release); }
};

std::uint64_t clamp_batch_limit(std::uint64_t limit) {
  return std::clamp<std::uint64_t>(limit, 1, SEMANTIC_CANDIDATE_BATCH_MAX);
}

}  // namespace

core::Json to_json_value(const SemanticSearchEmbeddingResult& result) { return core::encode_record(result); }

core::Json to_json_value(const SemanticEmbeddingBatchStatus& status) { return core::encode_record(status); }

core::Json to_json_value(const SemanticSearchIndexStatus& status) { return core::encode_record(status); }

core::Json to_json_value(const SemanticSearchIndexDeleteResult& result) { return core::encode_record(result); }

std::string semantic_embedding_error_message(const SemanticEmbeddingError& error) {
  switch (error.kind()) {
    case SemanticEmbeddingError::Kind::Repository:
      return "意味検索インデックスを保存できませんでした";
    case SemanticEmbeddingError::Kind::AnalysisMissing:
      return "意味検索用のAI分析がまだ作成されていません";
    case SemanticEmbeddingError::Kind::Excluded:
      return "この履歴は意味検索インデックス対象外です";
    case SemanticEmbeddingError::Kind::SearchTextMissing:
      return "意味検索用テキストがありません";
    case SemanticEmbeddingError::Kind::ModelNotPrepared:
      return "embeddingモデルの準備が必要です";
    case SemanticEmbeddingError::Kind::Model:
      return embedding_model_error_message(*error.model_error());
    case SemanticEmbeddingError::Kind::Embedding:
      return "embedding生成に失敗しました";
  }
  return "意味検索インデックスを保存できませんでした";
}

std::atomic<bool>& semantic_embedding_batch_running() {
  static std::atomic<bool> running{false};
  return running;
}

SemanticSearchEmbeddingResult semantic_embedding_result(const SemanticSearchEmbeddingRecord& row, bool reused) {
  return {row.item_id, row.status, reused, row.embedding_model_version, row.source_text_hash, row.dimensions};
}

SemanticEmbeddingBatchStatus semantic_embedding_batch_stopped(std::uint64_t limit, std::string_view reason) {
  SemanticEmbeddingBatchStatus status;
  status.running = reason == STOPPED_ALREADY_RUNNING;
  status.stopped_reason = std::string(reason);
  status.requested_limit = clamp_batch_limit(limit);
  return status;
}

SemanticEmbeddingResult<SemanticSearchEmbeddingResult> generate_semantic_search_embedding(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::int64_t item_id) {
  auto model = lexical_model_status(models);
  if (!model) return std::unexpected(std::move(model.error()));
  if (model->state != EmbeddingModelState::Ready) return std::unexpected(SemanticEmbeddingError::model_not_prepared());

  auto item = read_item_for_embedding(repository, item_id);
  if (!item) return std::unexpected(SemanticEmbeddingError(std::move(item.error())));
  if (item->excluded) return std::unexpected(SemanticEmbeddingError::excluded());
  auto analysis = read_analysis_for_embedding(repository, item_id, item->content_hash);
  if (!analysis) return std::unexpected(SemanticEmbeddingError(std::move(analysis.error())));
  if (!*analysis) return std::unexpected(SemanticEmbeddingError::analysis_missing());

  const SemanticEmbeddingKey key{item_id, item->content_hash, std::string(LEXICAL_EMBEDDING_MODEL_VERSION), 0};
  if (!(*analysis)->indexable) {
    return SemanticSearchEmbeddingResult{item_id, std::string(SEMANTIC_RESULT_SKIPPED), false,
                                         std::string(LEXICAL_EMBEDDING_MODEL_VERSION), "", 0};
  }

  const std::string text(core::trim_unicode_whitespace((*analysis)->search_text.value_or("")));
  if (text.empty()) {
    auto stored = upsert_semantic_search_embedding(repository, key,
                                                   failed_write(source_text_hash(""), "", SEMANTIC_TEXT_MISSING_MESSAGE));
    if (!stored) return std::unexpected(SemanticEmbeddingError(std::move(stored.error())));
    return std::unexpected(SemanticEmbeddingError::search_text_missing());
  }

  const std::string source_hash = source_text_hash(text);
  auto existing = find_semantic_search_embedding(repository, key);
  if (!existing) return std::unexpected(SemanticEmbeddingError(std::move(existing.error())));
  if (*existing && (*existing)->source_text_hash == source_hash && (*existing)->status == EMBEDDING_STATUS_READY) {
    return semantic_embedding_result(**existing, true);
  }

  SemanticEmbeddingWrite processing;
  processing.source_text_hash = source_hash;
  processing.search_text = text;
  processing.status = std::string(EMBEDDING_STATUS_PROCESSING);
  if (auto stored = upsert_semantic_search_embedding(repository, key, processing); !stored) {
    return std::unexpected(SemanticEmbeddingError(std::move(stored.error())));
  }

  auto embedding = compute_lexical_embedding(text);
  if (!embedding) {
    auto stored =
        upsert_semantic_search_embedding(repository, key, failed_write(source_hash, text, EMBEDDING_GENERATION_FAILED_MESSAGE));
    if (!stored) return std::unexpected(SemanticEmbeddingError(std::move(stored.error())));
    return std::unexpected(SemanticEmbeddingError(embedding.error()));
  }

  SemanticEmbeddingWrite ready;
  ready.source_text_hash = source_hash;
  ready.search_text = text;
  ready.embedding_blob = embedding_to_le_bytes(embedding->values);
  ready.dimensions = static_cast<std::int64_t>(embedding->dimensions);
  ready.norm = static_cast<double>(embedding->norm);
  ready.status = std::string(EMBEDDING_STATUS_READY);
  auto stored = upsert_semantic_search_embedding(repository, key, ready);
  if (!stored) return std::unexpected(SemanticEmbeddingError(std::move(stored.error())));
  return semantic_embedding_result(*stored, false);
}

SemanticEmbeddingResult<SemanticEmbeddingBatchStatus> generate_missing_semantic_embeddings(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::uint64_t limit) {
  SemanticEmbeddingBatchStatus status;
  auto model = lexical_model_status(models);
  if (!model) return std::unexpected(std::move(model.error()));
  if (model->state != EmbeddingModelState::Ready) {
    auto prepared = models.prepare_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID);
    if (!prepared) return std::unexpected(SemanticEmbeddingError(std::move(prepared.error())));
    status.model_prepared = true;
  }

  status.requested_limit = clamp_batch_limit(limit);
  auto candidates = list_semantic_embedding_candidates(repository, LOCAL_AI_SAFETY_MODEL_VERSION,
                                                       LEXICAL_EMBEDDING_MODEL_VERSION, status.requested_limit);
  if (!candidates) return std::unexpected(SemanticEmbeddingError(std::move(candidates.error())));
  status.candidate_count = candidates->size();

  for (const auto& candidate : *candidates) {
    auto generated = generate_semantic_search_embedding(repository, models, candidate.item_id);
    if (!generated) {
      switch (generated.error().kind()) {
        case SemanticEmbeddingError::Kind::AnalysisMissing:
        case SemanticEmbeddingError::Kind::Excluded:
          ++status.skipped_count;
          continue;
        case SemanticEmbeddingError::Kind::SearchTextMissing:
        case SemanticEmbeddingError::Kind::Embedding:
          ++status.failed_count;
          continue;
        case SemanticEmbeddingError::Kind::Repository:
        case SemanticEmbeddingError::Kind::ModelNotPrepared:
        case SemanticEmbeddingError::Kind::Model:
          return std::unexpected(std::move(generated.error()));
      }
    }
    if (generated->reused) {
      ++status.reused_count;
    } else if (generated->status == SEMANTIC_RESULT_SKIPPED) {
      ++status.skipped_count;
    } else {
      ++status.generated_count;
    }
  }
  return status;
}

SemanticEmbeddingResult<SemanticEmbeddingBatchStatus> run_semantic_embedding_batch(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models, std::uint64_t limit) {
  bool idle = false;
  if (!semantic_embedding_batch_running().compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
    return semantic_embedding_batch_stopped(limit, STOPPED_ALREADY_RUNNING);
  }
  const BatchFlagRelease release;
  return generate_missing_semantic_embeddings(repository, models, limit);
}

core::Expected<SemanticSearchIndexStatus, std::string> get_semantic_search_index_status(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models) {
  auto counts = semantic_search_index_status(repository, LOCAL_AI_SAFETY_MODEL_VERSION, LEXICAL_EMBEDDING_MODEL_VERSION);
  if (!counts) return std::unexpected(std::string("semantic search index status unavailable"));
  auto model = models.get_local_ai_embedding_model_status(LEXICAL_EMBEDDING_MODEL_ID);
  if (!model) return std::unexpected(embedding_model_error_message(model.error()));
  return SemanticSearchIndexStatus{std::move(*counts), model->state};
}

core::Expected<SemanticSearchIndexDeleteResult, std::string> delete_semantic_search_index(
    storage::ClipboardRepository& repository, EmbeddingModelManager& models) {
  auto deleted = delete_semantic_search_embeddings(repository, LEXICAL_EMBEDDING_MODEL_VERSION);
  if (!deleted) return std::unexpected(std::string("semantic search index could not be deleted"));
  auto status = get_semantic_search_index_status(repository, models);
  if (!status) return std::unexpected(std::move(status.error()));
  return SemanticSearchIndexDeleteResult{*deleted, std::move(*status)};
}

}  // namespace marlovent::search
