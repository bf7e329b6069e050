#include "rescue/snapshot_save.h"

#include <algorithm>
#include <array>

#include "core/text_helpers.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/content_hash.h"
#include "privacy/app_keys.h"
#include "rescue/record_fields.h"

namespace marlovent::rescue {

using storage::RepositoryResult;

namespace {

constexpr std::string_view kRecord = "SaveWorkSnapshotRequest";
constexpr auto kFields = core::keys_of<SaveWorkSnapshotRequest>();

FieldResult read_field(std::string_view field, const core::Json& value, std::optional<std::string>& out) {
  return read_optional_text_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, std::string& out) {
  return read_text_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, std::int64_t& out) {
  return read_i64_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view field, const core::Json& value, bool& out) {
  return read_bool_field(kRecord, field, value, out);
}
FieldResult read_field(std::string_view, const core::Json& value, WorkSnapshotCaptureReason& out) {
  auto reason = core::JsonDecode<WorkSnapshotCaptureReason>::decode(value);
  if (!reason) return std::unexpected("struct SaveWorkSnapshotRequest field `captureReason`: " + reason.error().text);
  out = *reason;
  return {};
}

FieldResult decode_field(std::size_t index, const core::Json& value, SaveWorkSnapshotRequest& request) {
  return core::visit_field<SaveWorkSnapshotRequest>(
      index, [&](const auto& field) { return read_field(field.key, value, request.*field.member); });
}

bool is_required(std::size_t index) {
  return index == core::field_index(&SaveWorkSnapshotRequest::content) ||
         index == core::field_index(&SaveWorkSnapshotRequest::capture_reason);
}

// The identity a save files the text under, normalised once.
struct SnapshotIdentity {
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> field_hint;
};

SnapshotIdentity normalize_identity(const SaveWorkSnapshotRequest& request) {
  SnapshotIdentity identity;
  if (request.app_key) {
    std::string key = privacy::normalize_app_key(*request.app_key);
    if (!key.empty()) identity.app_key = std::move(key);
  }
  identity.app_name = trim_truncate_optional_text(request.app_name, 80);
  if (!identity.app_name && identity.app_key) identity.app_name = identity.app_key;
  identity.window_title = trim_truncate_optional_text(request.window_title, 180);
  identity.field_hint = trim_truncate_optional_text(request.field_hint, 120);
  return identity;
}

std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

RepositoryResult<std::optional<std::int64_t>> find_group(storage::Connection& connection,
                                                         const SnapshotIdentity& identity) {
  auto statement = connection.prepare(
      "SELECT id FROM work_snapshot_groups WHERE excluded = 0 AND COALESCE(app_key, '') = ?1 "
      "AND COALESCE(app_name, '') = ?2 AND COALESCE(window_title, '') = ?3 AND COALESCE(field_hint, '') = ?4 "
      "ORDER BY last_seen_at DESC, id DESC LIMIT 1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(or_empty(identity.app_key), or_empty(identity.app_name),
                                       or_empty(identity.window_title), or_empty(identity.field_hint));
      !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (!*stepped) return std::optional<std::int64_t>{};
  auto id = statement->get_int64(0);
  if (!id) return storage::database_failure(std::move(id.error()));
  return std::optional<std::int64_t>(*id);
}

// The AI columns survive only while the latest text stays the same.
constexpr std::string_view kUpdateGroup =
    "UPDATE work_snapshot_groups SET app_key = ?1, app_name = ?2, window_title = ?3, field_hint = ?4, "
    "last_seen_at = ?5, latest_content_hash = ?6, latest_content_length = ?7, latest_capture_reason = ?8, "
    "is_likely_lost = CASE WHEN ?9 = 1 THEN 1 ELSE is_likely_lost END, "
    "ai_content_hash = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_content_hash ELSE NULL END, "
    "ai_category = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_category ELSE NULL END, "
    "ai_summary = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_summary ELSE NULL END, "
    "ai_keywords_json = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_keywords_json ELSE '[]' END, "
    "ai_status = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_status ELSE NULL END, "
    "ai_updated_at = CASE WHEN COALESCE(latest_content_hash, '') = ?6 THEN ai_updated_at ELSE NULL END "
    "WHERE id = ?10";

constexpr std::string_view kInsertGroup =
    "INSERT INTO work_snapshot_groups (app_key, app_name, window_title, field_hint, first_seen_at, last_seen_at, "
    "latest_content_hash, latest_content_length, latest_capture_reason, is_likely_lost, is_pinned, excluded) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, 0, 0)";

constexpr std::string_view kInsertVersion =
    "INSERT OR IGNORE INTO work_snapshot_versions (group_id, content, content_hash, content_length, created_at, "
    "capture_reason, sensitive_score) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

}  // namespace

core::Json to_json_value(const SaveWorkSnapshotResult& result) { return core::encode_record(result); }

core::Expected<SaveWorkSnapshotRequest, std::string> decode_save_work_snapshot_request(const core::Json& value) {
  SaveWorkSnapshotRequest request;
  auto decoded = decode_record(
      kRecord, kFields, core::field_index(&SaveWorkSnapshotRequest::capture_reason) + 1, value,
      [&](std::size_t index, const core::Json& field) { return decode_field(index, field, request); },
      is_required);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return request;
}

std::optional<std::string> trim_truncate_optional_text(const std::optional<std::string>& text, std::size_t max_chars) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return core::truncate_chars(trimmed, max_chars);
}

RepositoryResult<SaveWorkSnapshotResult> save_work_snapshot(storage::ClipboardRepository& repository,
                                                            SaveWorkSnapshotRequest request) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  if (core::trim_unicode_whitespace(request.content).empty()) {
    return std::unexpected(storage::ClipboardRepositoryError::invalid_work_snapshot());
  }
  const std::size_t length = core::char_count(request.content);
  if (length > WORK_SNAPSHOT_MAX_CONTENT_CHARS) {
    return std::unexpected(storage::ClipboardRepositoryError::invalid_work_snapshot());
  }
  const SnapshotIdentity identity = normalize_identity(request);
  const std::string hash = history::content_hash_hex(request.content);
  const std::int64_t score = std::clamp<std::int64_t>(request.sensitive_score, 0, 100);
  const std::string_view reason = capture_reason_text(request.capture_reason);
  const std::int64_t likely_lost = request.is_likely_lost ? 1 : 0;
  const auto content_length = static_cast<std::int64_t>(length);

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;

  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));

  auto found = find_group(connection, identity);
  if (!found) return std::unexpected(std::move(found.error()));
  std::int64_t group_id = 0;
  if (*found) {
    group_id = **found;
    auto update = connection.prepare(kUpdateGroup);
    if (!update) return storage::database_failure(std::move(update.error()));
    if (auto bound = update->bind_all(identity.app_key, identity.app_name, identity.window_title, identity.field_hint,
                                      now, hash, content_length, reason, likely_lost, group_id);
        !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
    if (auto ran = update->run(); !ran) return storage::database_failure(std::move(ran.error()));
  } else {
    auto insert = connection.prepare(kInsertGroup);
    if (!insert) return storage::database_failure(std::move(insert.error()));
    if (auto bound = insert->bind_all(identity.app_key, identity.app_name, identity.window_title, identity.field_hint,
                                      now, hash, content_length, reason, likely_lost);
        !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
    if (auto ran = insert->run(); !ran) return storage::database_failure(std::move(ran.error()));
    group_id = connection.last_insert_rowid();
  }

  auto version = connection.prepare(kInsertVersion);
  if (!version) return storage::database_failure(std::move(version.error()));
  if (auto bound = version->bind_all(group_id, request.content, hash, content_length, now, reason, score); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = version->run(); !ran) return storage::database_failure(std::move(ran.error()));
  const bool saved_version = connection.changes() != 0;

  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }

  auto group = read_work_snapshot_group(connection, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  auto stored = read_work_snapshot_version_by_hash(connection, group_id, hash);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  return SaveWorkSnapshotResult{std::move(**group), std::move(**stored), saved_version};
}

}  // namespace marlovent::rescue
