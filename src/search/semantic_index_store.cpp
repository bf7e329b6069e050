#include "search/semantic_index_store.h"

#include <algorithm>

#include "privacy/app_keys.h"
#include "history/app_profiles.h"
#include "privacy/secret_like.h"
#include "core/time.h"
#include "core/utf8.h"

namespace marlovent::search {
namespace {

using storage::ClipboardRepositoryError;
using storage::RepositoryResult;

constexpr std::string_view kUpsert =
    "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, chunk_index, "
    "source_text_hash, search_text, embedding_blob, dimensions, norm, status, error_message, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12) "
    "ON CONFLICT (item_id, content_hash, embedding_model_version, chunk_index) DO UPDATE SET "
    "source_text_hash = excluded.source_text_hash, search_text = excluded.search_text, "
    "embedding_blob = excluded.embedding_blob, dimensions = excluded.dimensions, norm = excluded.norm, "
    "status = excluded.status, error_message = excluded.error_message, updated_at = excluded.updated_at";

constexpr std::string_view kRead =
    "SELECT item_id, content_hash, embedding_model_version, chunk_index, source_text_hash, search_text, "
    "embedding_blob, dimensions, norm, status, error_message, created_at, updated_at FROM semantic_search_embeddings "
    "WHERE item_id = ?1 AND content_hash = ?2 AND embedding_model_version = ?3 AND chunk_index = ?4 LIMIT 1";

constexpr std::string_view kDelete = "DELETE FROM semantic_search_embeddings WHERE embedding_model_version = ?1";

// The join and the conditions the candidate list and the status share.
#define MARLOVENT_SEMANTIC_TARGET_CONDITIONS                                                              \
  "WHERE cache.model_version = ?1 AND cache.status = 'completed' AND cache.indexable = 1 "              \
  "AND LENGTH(TRIM(COALESCE(cache.search_text, ''))) >= ?3 AND ci.source_app_private = 0 "              \
  "AND COALESCE(user_override.exclude_from_ai, 0) = 0 "                                                 \
  "AND COALESCE(user_override.exclude_from_semantic_search, 0) = 0 "

#define MARLOVENT_SAME_TEXT_EMBEDDING                                                                     \
  "FROM semantic_search_embeddings embedding WHERE embedding.item_id = cache.item_id "                   \
  "AND embedding.content_hash = cache.content_hash AND embedding.embedding_model_version = ?2 "          \
  "AND embedding.chunk_index = 0 AND embedding.search_text = TRIM(COALESCE(cache.search_text, '')) "

constexpr std::string_view kCandidates =
    "SELECT cache.item_id, cache.content_hash, TRIM(COALESCE(cache.search_text, '')) AS search_text, "
    "ci.source_app_key, ("
    "CASE WHEN ci.pinned_at IS NOT NULL THEN 24 ELSE 0 END + "
    "CASE WHEN ci.item_kind = 'image' THEN 20 ELSE 0 END + "
    "CASE WHEN LENGTH(TRIM(COALESCE(cache.search_text, ''))) >= 400 THEN 10 ELSE 0 END + "
    "CASE WHEN LOWER(COALESCE(cache.search_text, '')) LIKE '%error%' OR LOWER(COALESCE(cache.search_text, '')) "
    "LIKE '%exception%' OR LOWER(COALESCE(cache.search_text, '')) LIKE '%stack trace%' THEN 18 ELSE 0 END + "
    "CASE WHEN TRIM(COALESCE(cache.search_text, '')) LIKE '{%' OR TRIM(COALESCE(cache.search_text, '')) LIKE '[%' "
    "THEN 16 ELSE 0 END + "
    "CASE WHEN LOWER(COALESCE(cache.search_text, '')) LIKE '%function %' OR LOWER(COALESCE(cache.search_text, '')) "
    "LIKE '%const %' OR LOWER(COALESCE(cache.search_text, '')) LIKE '%select % from %' OR "
    "LOWER(COALESCE(cache.search_text, '')) LIKE '%cargo %' OR LOWER(COALESCE(cache.search_text, '')) LIKE "
    "'%npm %' THEN 14 ELSE 0 END + "
    "CASE WHEN LOWER(COALESCE(cache.search_text, '')) LIKE '%prompt%' OR LOWER(COALESCE(cache.search_text, '')) "
    "LIKE '%system:%' OR LOWER(COALESCE(cache.search_text, '')) LIKE '%user:%' THEN 12 ELSE 0 END + "
    "MIN(COALESCE(usage.paste_count, 0) + COALESCE(usage.copy_count, 0) + COALESCE(usage.drag_paste_count, 0), 8) - "
    "CASE WHEN INSTR(TRIM(COALESCE(cache.search_text, '')), ' ') = 0 THEN 4 ELSE 0 END"
    ") AS candidate_score "
    "FROM local_ai_analysis_cache cache "
    "INNER JOIN clipboard_items ci ON ci.id = cache.item_id AND ci.content_hash = cache.content_hash "
    "LEFT JOIN clipboard_usage_stats usage ON usage.item_id = ci.id "
    "LEFT JOIN local_ai_user_overrides user_override ON user_override.item_id = cache.item_id "
    MARLOVENT_SEMANTIC_TARGET_CONDITIONS
    "AND NOT EXISTS (SELECT 1 " MARLOVENT_SAME_TEXT_EMBEDDING "AND embedding.status = 'ready') "
    "ORDER BY candidate_score DESC, cache.updated_at DESC, ci.last_copied_at DESC, ci.id DESC LIMIT ?4";

constexpr std::string_view kStatus =
    "SELECT ci.source_app_key, TRIM(COALESCE(cache.search_text, '')) AS search_text, "
    "EXISTS (SELECT 1 " MARLOVENT_SAME_TEXT_EMBEDDING "AND embedding.status = 'ready') AS ready, "
    "EXISTS (SELECT 1 " MARLOVENT_SAME_TEXT_EMBEDDING "AND embedding.status = 'failed') AS failed, "
    "(SELECT MAX(embedding.updated_at) " MARLOVENT_SAME_TEXT_EMBEDDING ") AS updated_at "
    "FROM local_ai_analysis_cache cache "
    "INNER JOIN clipboard_items ci ON ci.id = cache.item_id AND ci.content_hash = cache.content_hash "
    "LEFT JOIN local_ai_user_overrides user_override ON user_override.item_id = cache.item_id "
    MARLOVENT_SEMANTIC_TARGET_CONDITIONS;

#undef MARLOVENT_SEMANTIC_TARGET_CONDITIONS
#undef MARLOVENT_SAME_TEXT_EMBEDDING

template <class T>
RepositoryResult<T> lift(storage::SqliteResult<T>&& result) {
  return storage::from_sqlite(std::move(result));
}

RepositoryResult<SemanticSearchEmbeddingRecord> read_record(const storage::Statement& row) {
  SemanticSearchEmbeddingRecord record;
  auto item_id = lift(row.get_int64(0));
  auto content_hash = lift(row.get_text(1));
  auto version = lift(row.get_text(2));
  auto chunk = lift(row.get_int64(3));
  auto source_hash = lift(row.get_text(4));
  auto search_text = lift(row.get_text(5));
  auto blob = lift(row.get_blob(6));
  auto dimensions = lift(row.get_int64(7));
  auto norm = lift(row.get_double(8));
  auto status = lift(row.get_text(9));
  auto error = lift(row.get_optional_text(10));
  auto created = lift(row.get_text(11));
  auto updated = lift(row.get_text(12));
  for (const ClipboardRepositoryError* failure :
       {item_id ? nullptr : &item_id.error(), content_hash ? nullptr : &content_hash.error(),
        version ? nullptr : &version.error(), chunk ? nullptr : &chunk.error(),
        source_hash ? nullptr : &source_hash.error(), search_text ? nullptr : &search_text.error(),
        blob ? nullptr : &blob.error(), dimensions ? nullptr : &dimensions.error(), norm ? nullptr : &norm.error(),
        status ? nullptr : &status.error(), error ? nullptr : &error.error(), created ? nullptr : &created.error(),
        updated ? nullptr : &updated.error()}) {
    if (failure != nullptr) return std::unexpected(*failure);
  }
  record.item_id = *item_id;
  record.content_hash = std::move(*content_hash);
  record.embedding_model_version = std::move(*version);
  record.chunk_index = *chunk;
  record.source_text_hash = std::move(*source_hash);
  record.search_text = std::move(*search_text);
  record.embedding_blob = std::move(*blob);
  record.dimensions = *dimensions;
  record.norm = *norm;
  record.status = std::move(*status);
  record.error_message = std::move(*error);
  record.created_at = std::move(*created);
  record.updated_at = std::move(*updated);
  return record;
}

bool is_secret_like(std::string_view text) { return privacy::detect_secret_like(text).has_value(); }

}  // namespace

RepositoryResult<std::vector<std::string>> ignored_app_keys(storage::Connection& connection) {
  auto profiles = history::read_app_clipboard_profiles(connection);
  if (!profiles) return std::unexpected(std::move(profiles.error()));
  std::vector<std::string> keys;
  for (const auto& profile : *profiles) {
    if (profile.behavior == settings::AppClipboardBehavior::Ignore) keys.push_back(profile.app_key);
  }
  return keys;
}

bool is_ignored_app(const std::optional<std::string>& source_app_key, const std::vector<std::string>& ignored) {
  if (!source_app_key || ignored.empty()) return false;
  const std::string key = privacy::normalize_app_key(*source_app_key);
  return std::find(ignored.begin(), ignored.end(), key) != ignored.end();
}

RepositoryResult<std::optional<SemanticSearchEmbeddingRecord>> read_semantic_search_embedding(
    storage::Connection& connection, const SemanticEmbeddingKey& key) {
  auto statement = connection.prepare(kRead);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(key.item_id, key.content_hash, key.embedding_model_version, key.chunk_index);
      !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<SemanticSearchEmbeddingRecord>{};
  auto record = read_record(*statement);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<SemanticSearchEmbeddingRecord>(std::move(*record));
}

RepositoryResult<std::optional<SemanticSearchEmbeddingRecord>> find_semantic_search_embedding(
    storage::ClipboardRepository& repository, const SemanticEmbeddingKey& key) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return read_semantic_search_embedding(**guard, key);
}

RepositoryResult<SemanticSearchEmbeddingRecord> upsert_semantic_search_embedding(
    storage::ClipboardRepository& repository, const SemanticEmbeddingKey& key, const SemanticEmbeddingWrite& write) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto statement = connection.prepare(kUpsert);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  auto bound = statement->bind_all(key.item_id, key.content_hash, key.embedding_model_version, key.chunk_index,
                                   write.source_text_hash, write.search_text,
                                   std::span<const std::byte>(write.embedding_blob), write.dimensions, write.norm,
                                   write.status, write.error_message, now);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  auto stored = read_semantic_search_embedding(connection, key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(ClipboardRepositoryError::not_found());
  return std::move(**stored);
}

RepositoryResult<std::uint64_t> delete_semantic_search_embeddings(storage::ClipboardRepository& repository,
                                                                 std::string_view embedding_version) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare(kDelete);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind(1, embedding_version); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return static_cast<std::uint64_t>(connection.changes());
}

RepositoryResult<std::vector<SemanticEmbeddingCandidate>> list_semantic_embedding_candidates(
    storage::ClipboardRepository& repository, std::string_view analysis_version, std::string_view embedding_version,
    std::uint64_t limit) {
  const std::uint64_t clamped = std::clamp<std::uint64_t>(limit, 1, SEMANTIC_CANDIDATE_BATCH_MAX);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto ignored = ignored_app_keys(connection);
  if (!ignored) return std::unexpected(std::move(ignored.error()));

  auto statement = connection.prepare(kCandidates);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(analysis_version, embedding_version,
                                       static_cast<std::int64_t>(SEMANTIC_INDEX_MIN_TEXT_CHARS),
                                       static_cast<std::int64_t>(clamped * 8));
      !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<SemanticEmbeddingCandidate> candidates;
  while (candidates.size() < clamped) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) break;
    auto item_id = lift(statement->get_int64(0));
    if (!item_id) return std::unexpected(std::move(item_id.error()));
    auto content_hash = lift(statement->get_text(1));
    if (!content_hash) return std::unexpected(std::move(content_hash.error()));
    auto search_text = lift(statement->get_text(2));
    if (!search_text) return std::unexpected(std::move(search_text.error()));
    auto app_key = lift(statement->get_optional_text(3));
    if (!app_key) return std::unexpected(std::move(app_key.error()));

    if (is_ignored_app(*app_key, *ignored)) continue;
    if (is_secret_like(*search_text)) continue;
    const std::string_view trimmed = core::trim_unicode_whitespace(*search_text);
    if (core::char_count(trimmed) < SEMANTIC_INDEX_MIN_TEXT_CHARS) continue;
    candidates.push_back({*item_id, std::move(*content_hash), std::move(*search_text)});
  }
  return candidates;
}

RepositoryResult<SemanticSearchIndexCounts> semantic_search_index_status(storage::ClipboardRepository& repository,
                                                                         std::string_view analysis_version,
                                                                         std::string_view embedding_version) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto ignored = ignored_app_keys(connection);
  if (!ignored) return std::unexpected(std::move(ignored.error()));

  auto statement = connection.prepare(kStatus);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(analysis_version, embedding_version,
                                       static_cast<std::int64_t>(SEMANTIC_INDEX_MIN_TEXT_CHARS));
      !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  SemanticSearchIndexCounts counts;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) break;
    auto app_key = lift(statement->get_optional_text(0));
    if (!app_key) return std::unexpected(std::move(app_key.error()));
    auto search_text = lift(statement->get_text(1));
    if (!search_text) return std::unexpected(std::move(search_text.error()));
    auto ready = lift(statement->get_bool(2));
    if (!ready) return std::unexpected(std::move(ready.error()));
    auto failed = lift(statement->get_bool(3));
    if (!failed) return std::unexpected(std::move(failed.error()));
    auto updated_at = lift(statement->get_optional_text(4));
    if (!updated_at) return std::unexpected(std::move(updated_at.error()));

    if (is_ignored_app(*app_key, *ignored) || is_secret_like(*search_text)) continue;
    ++counts.target_count;
    if (*ready) ++counts.ready_count;
    if (*failed && !*ready) ++counts.failed_count;
    if (*updated_at && (!counts.last_updated_at || *updated_at > *counts.last_updated_at)) {
      counts.last_updated_at = std::move(*updated_at);
    }
  }
  return counts;
}

}  // namespace marlovent::search
