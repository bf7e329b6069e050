#pragma once

// The stored vectors of the semantic search (table
// semantic_search_embeddings) and the store operations on them. Every
// operation takes the store's lock for its whole run, except the reader that
// takes a connection, which runs under its caller's hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/clipboard_repository.h"

namespace marlovent::search {

// The analysis tag of the local AI rows whose search text is embedded.
inline constexpr std::string_view LOCAL_AI_SAFETY_MODEL_VERSION = "marlovent-local-ai-safety-v1";
inline constexpr std::size_t SEMANTIC_INDEX_MIN_TEXT_CHARS = 3;
inline constexpr std::size_t SEMANTIC_CANDIDATE_BATCH_MAX = 8;

inline constexpr std::string_view EMBEDDING_STATUS_PROCESSING = "processing";
inline constexpr std::string_view EMBEDDING_STATUS_READY = "ready";
inline constexpr std::string_view EMBEDDING_STATUS_FAILED = "failed";

struct SemanticEmbeddingKey {
  std::int64_t item_id = 0;
  std::string content_hash;
  std::string embedding_model_version;
  std::int64_t chunk_index = 0;
};

// One row, the 13 columns in table order.
struct SemanticSearchEmbeddingRecord {
  std::int64_t item_id = 0;
  std::string content_hash;
  std::string embedding_model_version;
  std::int64_t chunk_index = 0;
  std::string source_text_hash;
  std::string search_text;
  std::vector<std::byte> embedding_blob;
  std::int64_t dimensions = 0;
  double norm = 0.0;
  std::string status;
  std::optional<std::string> error_message;
  std::string created_at;
  std::string updated_at;
};

// What a write sets besides the key and the two times.
struct SemanticEmbeddingWrite {
  std::string source_text_hash;
  std::string search_text;
  std::vector<std::byte> embedding_blob;
  std::int64_t dimensions = 0;
  double norm = 0.0;
  std::string status;
  std::optional<std::string> error_message;
};

struct SemanticEmbeddingCandidate {
  std::int64_t item_id = 0;
  std::string content_hash;
  std::string search_text;  // trimmed
};

struct SemanticSearchIndexCounts {
  std::uint64_t target_count = 0;
  std::uint64_t ready_count = 0;
  std::uint64_t failed_count = 0;
  std::optional<std::string> last_updated_at;
};

// Inserts or replaces the row of `key` (keeping its first created_at) and
// reads it back under the same hold; NotFound when it cannot be read back.
storage::RepositoryResult<SemanticSearchEmbeddingRecord> upsert_semantic_search_embedding(
    storage::ClipboardRepository& repository, const SemanticEmbeddingKey& key, const SemanticEmbeddingWrite& write);

storage::RepositoryResult<std::optional<SemanticSearchEmbeddingRecord>> read_semantic_search_embedding(
    storage::Connection& connection, const SemanticEmbeddingKey& key);
storage::RepositoryResult<std::optional<SemanticSearchEmbeddingRecord>> find_semantic_search_embedding(
    storage::ClipboardRepository& repository, const SemanticEmbeddingKey& key);

// Rows of the version deleted; other versions stay.
storage::RepositoryResult<std::uint64_t> delete_semantic_search_embeddings(storage::ClipboardRepository& repository,
                                                                          std::string_view embedding_version);

// At most `limit` (clamped to 1..8) completed, indexable analyses of current
// item contents that still lack a ready vector for their text, best first.
storage::RepositoryResult<std::vector<SemanticEmbeddingCandidate>> list_semantic_embedding_candidates(
    storage::ClipboardRepository& repository, std::string_view analysis_version, std::string_view embedding_version,
    std::uint64_t limit);

storage::RepositoryResult<SemanticSearchIndexCounts> semantic_search_index_status(
    storage::ClipboardRepository& repository, std::string_view analysis_version, std::string_view embedding_version);

// App keys of the clipboard profiles whose behaviour is ignore; their items
// never take part in the semantic index or its search.
storage::RepositoryResult<std::vector<std::string>> ignored_app_keys(storage::Connection& connection);
bool is_ignored_app(const std::optional<std::string>& source_app_key, const std::vector<std::string>& ignored);

}  // namespace marlovent::search
