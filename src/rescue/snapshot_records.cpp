/*
 * Turns rows of the work-snapshot tables into records and lists or looks up groups and versions.
 * Queries start from the shared SELECT texts, add their own conditions, and pass their rows to the
 * mapping functions, which find columns by name. The functions taking a Connection expect the
 * caller to hold the lock; the two list commands at the end take it themselves and then call the
 * same code. The JSON functions hand the records to core::encode_record, which works from the
 * field lists declared beside the structs.
 */
#include "rescue/snapshot_records.h"

#include <string>

#include "history/item_reader.h"
#include "storage/select_columns.h"

namespace marlovent::rescue {

using storage::RepositoryResult;
using storage::SqliteResult;

namespace {

// Name-to-position tables built from the very texts that the queries begin with. Columns may be
// reordered there without touching the mappers, but a renamed column or alias, such as
// version_count, must be renamed in the lookups as well.
constexpr storage::SelectColumns kGroupColumns(WORK_SNAPSHOT_GROUP_SELECT);
constexpr storage::SelectColumns kVersionColumns(WORK_SNAPSHOT_VERSION_SELECT);

// Reads a column into `out`; the first failing read is kept.
template <class T>
bool read_into(SqliteResult<T>&& got, T& out, std::optional<storage::SqliteError>& error) {
  // Once a read has failed, later calls leave both their target and the stored error alone. The
  // mappers can thus list their reads in a row and check once at the end.
  if (error) return false;
  if (!got) {
    error = std::move(got.error());
    return false;
  }
  out = std::move(*got);
  return true;
}

}  // namespace

core::Json to_json_value(const WorkSnapshotGroup& group) { return core::encode_record(group); }

core::Json to_json_value(const WorkSnapshotVersion& version) { return core::encode_record(version); }

core::Json to_json_value(const WorkSnapshotAiCandidate& candidate) { return core::encode_record(candidate); }

core::Json to_json_value(const WorkSnapshotDetail& detail) { return core::encode_record(detail); }

core::Json to_json_value(const DeleteAllWorkSnapshotsResult& result) { return core::encode_record(result); }

// Nullable columns are read as optional text, so NULL stays distinct from an empty string. Flags
// and keywords need converting and go through local variables first.
SqliteResult<WorkSnapshotGroup> map_work_snapshot_group_row(const storage::Statement& row) {
  WorkSnapshotGroup group;
  std::optional<storage::SqliteError> error;
  // SQLite stores flags as integers, so they can't be read straight into the bool members.
  std::int64_t likely_lost = 0;
  std::int64_t pinned = 0;
  std::int64_t excluded = 0;
  std::string keywords_json;
  read_into(row.get_int64(kGroupColumns["id"]), group.id, error);
  read_into(row.get_optional_text(kGroupColumns["app_key"]), group.app_key, error);
  read_into(row.get_optional_text(kGroupColumns["app_name"]), group.app_name, error);
  read_into(row.get_optional_text(kGroupColumns["window_title"]), group.window_title, error);
  read_into(row.get_optional_text(kGroupColumns["field_hint"]), group.field_hint, error);
  read_into(row.get_text(kGroupColumns["first_seen_at"]), group.first_seen_at, error);
  read_into(row.get_text(kGroupColumns["last_seen_at"]), group.last_seen_at, error);
  read_into(row.get_optional_text(kGroupColumns["latest_content_hash"]), group.latest_content_hash, error);
  read_into(row.get_int64(kGroupColumns["latest_content_length"]), group.latest_content_length, error);
  read_into(row.get_text(kGroupColumns["latest_capture_reason"]), group.latest_capture_reason, error);
  read_into(row.get_int64(kGroupColumns["is_likely_lost"]), likely_lost, error);
  read_into(row.get_int64(kGroupColumns["is_pinned"]), pinned, error);
  read_into(row.get_int64(kGroupColumns["excluded"]), excluded, error);
  read_into(row.get_optional_text(kGroupColumns["ai_content_hash"]), group.ai_content_hash, error);
  read_into(row.get_optional_text(kGroupColumns["ai_category"]), group.ai_category, error);
  read_into(row.get_optional_text(kGroupColumns["ai_summary"]), group.ai_summary, error);
  read_into(row.get_text(kGroupColumns["ai_keywords_json"]), keywords_json, error);
  read_into(row.get_optional_text(kGroupColumns["ai_status"]), group.ai_status, error);
  read_into(row.get_optional_text(kGroupColumns["ai_updated_at"]), group.ai_updated_at, error);
  read_into(row.get_int64(kGroupColumns["version_count"]), group.version_count, error);
  // Has to come before the conversions below: after a failed read the locals may still hold their
  // initial values, and a flag would pass for false.
  if (error) return std::unexpected(std::move(*error));
  group.is_likely_lost = likely_lost != 0;
  group.is_pinned = pinned != 0;
  group.excluded = excluded != 0;
  group.ai_keywords = history::parse_json_string_list(keywords_json);
  return group;
}

// Works like the group mapper, with a single check at the end, but the columns go into the members
// without conversion.
SqliteResult<WorkSnapshotVersion> map_work_snapshot_version_row(const storage::Statement& row) {
  WorkSnapshotVersion version;
  std::optional<storage::SqliteError> error;
  read_into(row.get_int64(kVersionColumns["id"]), version.id, error);
  read_into(row.get_int64(kVersionColumns["group_id"]), version.group_id, error);
  read_into(row.get_text(kVersionColumns["content"]), version.content, error);
  read_into(row.get_text(kVersionColumns["content_hash"]), version.content_hash, error);
  read_into(row.get_int64(kVersionColumns["content_length"]), version.content_length, error);
  read_into(row.get_text(kVersionColumns["created_at"]), version.created_at, error);
  read_into(row.get_text(kVersionColumns["capture_reason"]), version.capture_reason, error);
  read_into(row.get_int64(kVersionColumns["sensitive_score"]), version.sensitive_score, error);
  if (error) return std::unexpected(std::move(*error));
  return version;
}

// Maps 0 to 100, 250 to 250, and 500 or 9000 to 500. The upper bound is tested before the cast, so
// a huge unsigned value can't become negative, which SQLite would take as no limit.
std::int64_t effective_work_snapshot_limit(std::uint64_t limit) {
  if (limit == 0) return 100;
  if (limit >= 500) return 500;
  return static_cast<std::int64_t>(limit);
}

// Steps the statement to its end and maps each row. It is all or nothing: one failed step or
// unreadable row gives an error and no partial list. The statement must come from
// WORK_SNAPSHOT_GROUP_SELECT, because the mapper uses that text's positions.
RepositoryResult<std::vector<WorkSnapshotGroup>> collect_work_snapshot_groups(storage::Statement& statement) {
  std::vector<WorkSnapshotGroup> groups;
  while (true) {
    auto stepped = statement.step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) break;
    auto group = map_work_snapshot_group_row(statement);
    if (!group) return storage::database_failure(std::move(group.error()));
    groups.push_back(std::move(*group));
  }
  return groups;
}

// Excluded groups are left out in both modes. Pinned groups come first, then the most recently
// seen, and the id settles equal times so that the order is stable.
RepositoryResult<std::vector<WorkSnapshotGroup>> list_work_snapshot_groups(storage::Connection& connection,
                                                                           std::uint64_t limit, bool likely_lost_only) {
  std::string sql(WORK_SNAPSHOT_GROUP_SELECT);
  // Both variants end in a space, which the GROUP BY appended next relies on.
  sql += likely_lost_only ? "WHERE g.excluded = 0 AND g.is_likely_lost = 1 " : "WHERE g.excluded = 0 ";
  sql += "GROUP BY g.id ORDER BY g.is_pinned DESC, g.last_seen_at DESC, g.id DESC LIMIT ?1";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, effective_work_snapshot_limit(limit)); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  return collect_work_snapshot_groups(*statement);
}

RepositoryResult<std::optional<WorkSnapshotGroup>> read_work_snapshot_group(storage::Connection& connection,
                                                                            std::int64_t group_id) {
  std::string sql(WORK_SNAPSHOT_GROUP_SELECT);
  // The GROUP BY matters even for a single id. Without it the COUNT would make SQLite return one
  // row for an unknown id, mostly of NULLs, and a missing group would no longer show as an empty
  // result.
  sql += "WHERE g.id = ?1 GROUP BY g.id";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, group_id); !bound)
    return storage::database_failure(std::move(bound.error()));
  auto groups = collect_work_snapshot_groups(*statement);
  if (!groups) return std::unexpected(std::move(groups.error()));
  // A missing group is a success with an empty optional; callers decide whether that means
  // not_found.
  if (groups->empty()) return std::optional<WorkSnapshotGroup>{};
  return std::optional<WorkSnapshotGroup>(std::move(groups->front()));
}

// Looks within one group, so the same text saved in another group isn't found. No match gives an
// empty optional, as with the group read.
RepositoryResult<std::optional<WorkSnapshotVersion>> read_work_snapshot_version_by_hash(storage::Connection& connection,
                                                                                        std::int64_t group_id,
                                                                                        std::string_view content_hash) {
  std::string sql(WORK_SNAPSHOT_VERSION_SELECT);
  sql += "WHERE group_id = ?1 AND content_hash = ?2";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(group_id, content_hash); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  // One step is enough, as a single version is returned; further matches would not be looked at.
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (!*stepped) return std::optional<WorkSnapshotVersion>{};
  auto version = map_work_snapshot_version_row(*statement);
  if (!version) return storage::database_failure(std::move(version.error()));
  return std::optional<WorkSnapshotVersion>(std::move(*version));
}

namespace {

// Adds the locking to list_work_snapshot_groups. The guard lives until the rows have been copied
// into records, so the result can be used after the lock is released.
RepositoryResult<std::vector<WorkSnapshotGroup>> locked_list(storage::ClipboardRepository& repository,
                                                             std::uint64_t limit, bool likely_lost_only) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return list_work_snapshot_groups(**guard, limit, likely_lost_only);
}

}  // namespace

RepositoryResult<std::vector<WorkSnapshotGroup>> list_recent_work_snapshots(storage::ClipboardRepository& repository,
                                                                            std::uint64_t limit) {
  return locked_list(repository, limit, false);
}

// Same order and limit rule as the recent list, narrowed to groups that carry the likely-lost
// mark.
RepositoryResult<std::vector<WorkSnapshotGroup>> list_likely_lost_work_snapshots(
    storage::ClipboardRepository& repository, std::uint64_t limit) {
  return locked_list(repository, limit, true);
}

}  // namespace marlovent::rescue
