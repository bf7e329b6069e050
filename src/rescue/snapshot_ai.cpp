#include "rescue/snapshot_ai.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text_helpers.h"
#include "core/time.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"
#include "privacy/secret_like.h"
#include "rescue/record_fields.h"
#include "storage/select_columns.h"

namespace marlovent::rescue {

using storage::ClipboardRepositoryError;
using storage::RepositoryResult;

namespace {

constexpr std::string_view kRecord = "SaveWorkSnapshotAiMetadataRequest";
constexpr auto kFields = core::keys_of<SaveWorkSnapshotAiMetadataRequest>();
constexpr std::array<std::string_view, 4> kStatuses = {"completed", "failed", "skipped", "queued"};
constexpr std::size_t kMaxKeywords = 12;
constexpr std::size_t kMaxKeywordChars = 48;

FieldResult read_field(std::string_view field, const core::Json& value, std::int64_t& out) {
  return read_i64_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, std::string& out) {
  return read_text_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, std::optional<std::string>& out) {
  return read_optional_text_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, std::vector<std::string>& out) {
  auto list = core::JsonDecode<std::vector<std::string>>::decode(value);
  if (!list) return std::unexpected(field_error(kRecord, field, "a sequence of strings", value));
  out = std::move(*list);
  return {};
}

FieldResult decode_field(std::size_t index, const core::Json& value, SaveWorkSnapshotAiMetadataRequest& request) {
  return core::visit_field<SaveWorkSnapshotAiMetadataRequest>(
      index, [&](const auto& field) { return read_field(field.key, value, request.*field.member); });
}

constexpr std::string_view kCandidateSelect =
    "SELECT g.id, v.id, v.content_hash, v.content, v.content_length, v.created_at, g.app_key, g.app_name, "
    "g.window_title, g.field_hint, v.sensitive_score FROM work_snapshot_groups g JOIN work_snapshot_versions v "
    "ON v.group_id = g.id AND v.content_hash = g.latest_content_hash "
    "WHERE g.excluded = 0 AND g.latest_content_hash IS NOT NULL AND (g.ai_content_hash IS NULL "
    "OR g.ai_content_hash <> g.latest_content_hash OR COALESCE(g.ai_status, '') IN ('failed', 'skipped')) "
    "ORDER BY g.is_pinned DESC, g.last_seen_at DESC, g.id DESC LIMIT ?1";
constexpr storage::SelectColumns kCandidate(kCandidateSelect);

constexpr std::string_view kLatestVersionSelect =
    "SELECT v.content, v.sensitive_score FROM work_snapshot_groups g JOIN work_snapshot_versions v "
    "ON v.group_id = g.id AND v.content_hash = g.latest_content_hash "
    "WHERE g.id = ?1 AND g.excluded = 0 AND g.latest_content_hash = ?2 LIMIT 1";
constexpr storage::SelectColumns kLatestVersion(kLatestVersionSelect);

std::string_view strip_hashes(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  return text;
}

std::optional<std::string> normalize_status(std::string_view status) {
  const std::string word = core::ascii_lower(core::trim_unicode_whitespace(status));
  for (const auto allowed : kStatuses) {
    if (word == allowed) return word;
  }
  return std::nullopt;
}

// The latest version's content and score, when the hash is still the latest.
struct LatestVersion {
  std::string content;
  std::int64_t sensitive_score = 0;
};

RepositoryResult<std::optional<LatestVersion>> latest_version(storage::Connection& connection, std::int64_t group_id,
                                                              std::string_view hash) {
  auto statement = connection.prepare(kLatestVersionSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(group_id, hash); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (!*stepped) return std::optional<LatestVersion>{};
  auto content = statement->get_text(kLatestVersion["content"]);
  if (!content) return storage::database_failure(std::move(content.error()));
  auto score = statement->get_int64(kLatestVersion["sensitive_score"]);
  if (!score) return storage::database_failure(std::move(score.error()));
  return std::optional<LatestVersion>(LatestVersion{std::move(*content), *score});
}

bool is_sensitive(std::int64_t score, std::string_view content) {
  return score > 0 || privacy::detect_secret_like(content).has_value();
}

}  // namespace

core::Expected<SaveWorkSnapshotAiMetadataRequest, std::string> decode_save_work_snapshot_ai_metadata_request(
    const core::Json& value) {
  SaveWorkSnapshotAiMetadataRequest request;
  auto decoded = decode_record(
      kRecord, kFields, 6, value,
      [&](std::size_t index, const core::Json& field) { return decode_field(index, field, request); },
      [](std::size_t index) {
        using Request = SaveWorkSnapshotAiMetadataRequest;
        return index == core::field_index(&Request::group_id) || index == core::field_index(&Request::content_hash) ||
               index == core::field_index(&Request::status);
      });
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return request;
}

std::optional<std::string> normalize_ai_metadata_text(const std::optional<std::string>& value, std::size_t max_chars) {
  if (!value) return std::nullopt;
  std::string text = core::truncate_chars(core::collapse_whitespace(*value), max_chars);
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> normalize_ai_keywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> accepted;
  std::vector<std::string> folded;
  for (const auto& keyword : keywords) {
    if (accepted.size() == kMaxKeywords) break;
    std::string text = core::truncate_chars(core::collapse_whitespace(strip_hashes(keyword)), kMaxKeywordChars);
    if (text.empty()) continue;
    std::string lower = core::unicode_lowercase(text);
    if (std::find(folded.begin(), folded.end(), lower) != folded.end()) continue;
    folded.push_back(std::move(lower));
    accepted.push_back(std::move(text));
  }
  return accepted;
}

RepositoryResult<WorkSnapshotGroup> save_work_snapshot_ai_metadata(storage::ClipboardRepository& repository,
                                                                   SaveWorkSnapshotAiMetadataRequest request) {
  const std::string hash(core::trim_unicode_whitespace(request.content_hash));
  if (request.group_id <= 0 || hash.empty()) return std::unexpected(ClipboardRepositoryError::invalid_work_snapshot());
  const auto category = normalize_ai_metadata_text(request.category, 64);
  const auto summary = normalize_ai_metadata_text(request.summary, 240);
  const std::string keywords_json = core::dump_json(core::Json(normalize_ai_keywords(request.keywords)));
  const auto status = normalize_status(request.status);
  if (!status) return std::unexpected(ClipboardRepositoryError::invalid_work_snapshot());

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto latest = latest_version(connection, request.group_id, hash);
  if (!latest) return std::unexpected(std::move(latest.error()));
  if (!*latest) return std::unexpected(ClipboardRepositoryError::not_found());
  if (is_sensitive((*latest)->sensitive_score, (*latest)->content)) {
    return std::unexpected(ClipboardRepositoryError::invalid_work_snapshot());
  }
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto update = connection.prepare(
      "UPDATE work_snapshot_groups SET ai_content_hash = ?2, ai_category = ?3, ai_summary = ?4, "
      "ai_keywords_json = ?5, ai_status = ?6, ai_updated_at = ?7 "
      "WHERE id = ?1 AND excluded = 0 AND latest_content_hash = ?2");
  if (!update) return storage::database_failure(std::move(update.error()));
  if (auto bound = update->bind_all(request.group_id, hash, category, summary, keywords_json, *status, now); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = update->run(); !ran) return storage::database_failure(std::move(ran.error()));
  if (connection.changes() == 0) return std::unexpected(ClipboardRepositoryError::not_found());
  auto group = read_work_snapshot_group(connection, request.group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(ClipboardRepositoryError::not_found());
  return std::move(**group);
}

RepositoryResult<std::vector<WorkSnapshotAiCandidate>> list_work_snapshot_ai_candidates(
    storage::ClipboardRepository& repository, std::uint64_t limit) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto statement = (*guard)->prepare(kCandidateSelect);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, effective_work_snapshot_limit(limit)); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<WorkSnapshotAiCandidate> candidates;
  while (true) {
    auto stepped = statement->step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) return candidates;
    WorkSnapshotAiCandidate candidate;
    std::int64_t score = 0;
    const auto read = [&]() -> storage::SqliteResult<void> {
      auto group_id = statement->get_int64(kCandidate["g.id"]);
      auto version_id = statement->get_int64(kCandidate["v.id"]);
      auto hash = statement->get_text(kCandidate["content_hash"]);
      auto content = statement->get_text(kCandidate["content"]);
      auto length = statement->get_int64(kCandidate["content_length"]);
      auto created = statement->get_text(kCandidate["created_at"]);
      auto app_key = statement->get_optional_text(kCandidate["app_key"]);
      auto app_name = statement->get_optional_text(kCandidate["app_name"]);
      auto title = statement->get_optional_text(kCandidate["window_title"]);
      auto hint = statement->get_optional_text(kCandidate["field_hint"]);
      auto sensitive = statement->get_int64(kCandidate["sensitive_score"]);
      for (const storage::SqliteError* error :
           {group_id ? nullptr : &group_id.error(), version_id ? nullptr : &version_id.error(),
            hash ? nullptr : &hash.error(), content ? nullptr : &content.error(), length ? nullptr : &length.error(),
            created ? nullptr : &created.error(), app_key ? nullptr : &app_key.error(),
            app_name ? nullptr : &app_name.error(), title ? nullptr : &title.error(), hint ? nullptr : &hint.error(),
            sensitive ? nullptr : &sensitive.error()}) {
        if (error != nullptr) return std::unexpected(*error);
      }
      candidate = WorkSnapshotAiCandidate{
          *group_id,           *version_id,         std::move(*hash),     std::move(*content), *length,
          std::move(*created), std::move(*app_key), std::move(*app_name), std::move(*title),   std::move(*hint)};
      score = *sensitive;
      return {};
    }();
    if (!read) return storage::database_failure(read.error());
    if (is_sensitive(score, candidate.content)) continue;
    candidates.push_back(std::move(candidate));
  }
}

}  // namespace marlovent::rescue
