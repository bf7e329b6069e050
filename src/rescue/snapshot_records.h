/*
 * Declares the plain records for groups, versions, AI candidates and deletion counts, together
 * with the SELECT texts and functions that fill groups and versions from rows. Each record has a
 * describe function beside it that pairs JSON names with members, and to_json_value encodes from
 * that list. A new stored group field therefore touches several places: the struct, describe if it
 * is to be sent, the SELECT text and the row mapper. Functions taking a Connection run under a
 * lock that the caller holds, while those taking a ClipboardRepository lock for themselves.
 */
#pragma once

// The records in which the work-snapshot store hands groups, versions, AI
// candidates and counts to the page, and the row reads they come from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record_fields.h"
#include "storage/clipboard_repository.h"

namespace marlovent::rescue {

// One group row plus a computed version count. Optional members stand for columns that may be
// NULL. The latest_ members repeat data of the newest version, so a list can be shown without
// loading texts.
struct WorkSnapshotGroup {
  std::int64_t id = 0;
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> field_hint;
  std::string first_seen_at;
  // Last seen is what lists sort by after the pin. Deleting a version sets it to the created_at of
  // the newest one that remains.
  std::string last_seen_at;
  // Compared with ai_content_hash to tell whether the AI fields still belong to the latest text.
  std::optional<std::string> latest_content_hash;
  std::int64_t latest_content_length = 0;
  std::string latest_capture_reason;
  bool is_likely_lost = false;
  bool is_pinned = false;
  // Hides the group from lists and search; a read by id still returns it.
  bool excluded = false;
  // Which latest text the AI fields describe; kept in memory, never sent.
  std::optional<std::string> ai_content_hash;
  // Category, summary and keywords may outlive the text they were made from. The search uses them
  // just while ai_content_hash equals latest_content_hash, so code that shows them should not take
  // them as current without that comparison.
  std::optional<std::string> ai_category;
  std::optional<std::string> ai_summary;
  // Stored as JSON text in ai_keywords_json and parsed while the row is mapped.
  std::vector<std::string> ai_keywords;
  std::optional<std::string> ai_status;
  std::optional<std::string> ai_updated_at;
  // Not a stored column but COUNT(v.id) over a left join. A group without versions gets 0, because
  // the join's NULL id isn't counted.
  std::int64_t version_count = 0;
  friend bool operator==(const WorkSnapshotGroup&, const WorkSnapshotGroup&) = default;
};
// The unnamed pointer serves to choose the overload and is not read. The strings are the names
// used in the JSON, so changing one changes what the page receives. Members missing from the list,
// here ai_content_hash, are not encoded.
constexpr auto describe(const WorkSnapshotGroup*) {
  return core::record("WorkSnapshotGroup",
                      core::field("id", &WorkSnapshotGroup::id),
                      core::field("appKey", &WorkSnapshotGroup::app_key),
                      core::field("appName", &WorkSnapshotGroup::app_name),
                      core::field("windowTitle", &WorkSnapshotGroup::window_title),
                      core::field("fieldHint", &WorkSnapshotGroup::field_hint),
                      core::field("firstSeenAt", &WorkSnapshotGroup::first_seen_at),
                      core::field("lastSeenAt", &WorkSnapshotGroup::last_seen_at),
                      core::field("latestContentHash", &WorkSnapshotGroup::latest_content_hash),
                      core::field("latestContentLength", &WorkSnapshotGroup::latest_content_length),
                      core::field("latestCaptureReason", &WorkSnapshotGroup::latest_capture_reason),
                      core::field("isLikelyLost", &WorkSnapshotGroup::is_likely_lost),
                      core::field("isPinned", &WorkSnapshotGroup::is_pinned),
                      core::field("excluded", &WorkSnapshotGroup::excluded),
                      core::field("aiCategory", &WorkSnapshotGroup::ai_category),
                      core::field("aiSummary", &WorkSnapshotGroup::ai_summary),
                      core::field("aiKeywords", &WorkSnapshotGroup::ai_keywords),
                      core::field("aiStatus", &WorkSnapshotGroup::ai_status),
                      core::field("aiUpdatedAt", &WorkSnapshotGroup::ai_updated_at),
                      core::field("versionCount", &WorkSnapshotGroup::version_count));
}

// One saved text of a group, in full. Unlike the group's columns, these are all read as
// non-optional values.
struct WorkSnapshotVersion {
  std::int64_t id = 0;
  // The owning group; deleting a version looks this up to know which group row to update.
  std::int64_t group_id = 0;
  std::string content;
  // Identifies the text within its group for read_work_snapshot_version_by_hash, and is copied to
  // the group's latest_content_hash when this becomes the newest version left.
  std::string content_hash;
  std::int64_t content_length = 0;
  std::string created_at;
  std::string capture_reason;
  std::int64_t sensitive_score = 0;
  friend bool operator==(const WorkSnapshotVersion&, const WorkSnapshotVersion&) = default;
};
// Lists all the members, so the full content goes into the JSON whenever a version is encoded.
constexpr auto describe(const WorkSnapshotVersion*) {
  return core::record("WorkSnapshotVersion",
                      core::field("id", &WorkSnapshotVersion::id),
                      core::field("groupId", &WorkSnapshotVersion::group_id),
                      core::field("content", &WorkSnapshotVersion::content),
                      core::field("contentHash", &WorkSnapshotVersion::content_hash),
                      core::field("contentLength", &WorkSnapshotVersion::content_length),
                      core::field("createdAt", &WorkSnapshotVersion::created_at),
                      core::field("captureReason", &WorkSnapshotVersion::capture_reason),
                      core::field("sensitiveScore", &WorkSnapshotVersion::sensitive_score));
}

// A version's text and hash put together with the descriptive fields of its group, so that one
// record carries both. It has no row mapper here and, unlike the group and version records, no
// equality operator.
struct WorkSnapshotAiCandidate {
  std::int64_t group_id = 0;
  std::int64_t version_id = 0;
  std::string content_hash;
  std::string content;
  std::int64_t content_length = 0;
  std::string created_at;
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> field_hint;
};
constexpr auto describe(const WorkSnapshotAiCandidate*) {
  return core::record("WorkSnapshotAiCandidate",
                      core::field("groupId", &WorkSnapshotAiCandidate::group_id),
                      core::field("versionId", &WorkSnapshotAiCandidate::version_id),
                      core::field("contentHash", &WorkSnapshotAiCandidate::content_hash),
                      core::field("content", &WorkSnapshotAiCandidate::content),
                      core::field("contentLength", &WorkSnapshotAiCandidate::content_length),
                      core::field("createdAt", &WorkSnapshotAiCandidate::created_at),
                      core::field("appKey", &WorkSnapshotAiCandidate::app_key),
                      core::field("appName", &WorkSnapshotAiCandidate::app_name),
                      core::field("windowTitle", &WorkSnapshotAiCandidate::window_title),
                      core::field("fieldHint", &WorkSnapshotAiCandidate::field_hint));
}

// Filled by position in get_work_snapshot_detail, so the member order matters.
struct WorkSnapshotDetail {
  WorkSnapshotGroup group;
  // Newest first, as the query delivers them.
  std::vector<WorkSnapshotVersion> versions;
};
constexpr auto describe(const WorkSnapshotDetail*) {
  return core::record("WorkSnapshotDetail",
                      core::field("group", &WorkSnapshotDetail::group),
                      core::field("versions", &WorkSnapshotDetail::versions));
}

// The numbers of rows counted before everything was deleted. Both members have the same type and
// are filled by position, so swapping them would still compile and silently exchange the counts.
struct DeleteAllWorkSnapshotsResult {
  std::uint64_t deleted_groups = 0;
  std::uint64_t deleted_versions = 0;
  friend bool operator==(const DeleteAllWorkSnapshotsResult&, const DeleteAllWorkSnapshotsResult&) = default;
};
constexpr auto describe(const DeleteAllWorkSnapshotsResult*) {
  return core::record("DeleteAllWorkSnapshotsResult",
                      core::field("deletedGroups", &DeleteAllWorkSnapshotsResult::deleted_groups),
                      core::field("deletedVersions", &DeleteAllWorkSnapshotsResult::deleted_versions));
}

// One overload for each record, forwarding to the same encoder; a new record needs its own
// describe and a line here.
core::Json to_json_value(const WorkSnapshotGroup& group);
core::Json to_json_value(const WorkSnapshotVersion& version);
core::Json to_json_value(const WorkSnapshotAiCandidate& candidate);
core::Json to_json_value(const WorkSnapshotDetail& detail);
core::Json to_json_value(const DeleteAllWorkSnapshotsResult& result);

// The twenty columns every read of whole groups selects, with its join; the
// caller appends WHERE, "GROUP BY g.id", ORDER BY and LIMIT.
inline constexpr std::string_view WORK_SNAPSHOT_GROUP_SELECT =
    "SELECT g.id, g.app_key, g.app_name, g.window_title, g.field_hint, g.first_seen_at, g.last_seen_at, "
    "g.latest_content_hash, g.latest_content_length, g.latest_capture_reason, g.is_likely_lost, g.is_pinned, "
    "g.excluded, g.ai_content_hash, g.ai_category, g.ai_summary, g.ai_keywords_json, g.ai_status, "
    "g.ai_updated_at, COUNT(v.id) AS version_count "
    "FROM work_snapshot_groups g LEFT JOIN work_snapshot_versions v ON v.group_id = g.id ";

// Has no table alias, so conditions appended to it name the columns plainly, as in "WHERE group_id
// = ?1". The space at the end separates them from the table name.
inline constexpr std::string_view WORK_SNAPSHOT_VERSION_SELECT =
    "SELECT id, group_id, content, content_hash, content_length, created_at, capture_reason, sensitive_score "
    "FROM work_snapshot_versions ";

// The row must be a statement prepared from WORK_SNAPSHOT_GROUP_SELECT whose last step delivered a
// row. With another column list the positions would point at the wrong values.
storage::SqliteResult<WorkSnapshotGroup> map_work_snapshot_group_row(const storage::Statement& row);
// The same holds here with WORK_SNAPSHOT_VERSION_SELECT.
storage::SqliteResult<WorkSnapshotVersion> map_work_snapshot_version_row(const storage::Statement& row);

// 0 gives 100, above 500 gives 500.
std::int64_t effective_work_snapshot_limit(std::uint64_t limit);

// Every row of a prepared, bound group statement, in statement order.
storage::RepositoryResult<std::vector<WorkSnapshotGroup>> collect_work_snapshot_groups(storage::Statement& statement);

// On the caller's locked connection.
storage::RepositoryResult<std::vector<WorkSnapshotGroup>> list_work_snapshot_groups(storage::Connection& connection,
                                                                                    std::uint64_t limit,
                                                                                    bool likely_lost_only);
// Does not look at `excluded`.
storage::RepositoryResult<std::optional<WorkSnapshotGroup>> read_work_snapshot_group(storage::Connection& connection,
                                                                                     std::int64_t group_id);
// Needs the caller's lock too. An empty optional means that the group has no version with this
// hash.
storage::RepositoryResult<std::optional<WorkSnapshotVersion>> read_work_snapshot_version_by_hash(
    storage::Connection& connection, std::int64_t group_id, std::string_view content_hash);

// The two list commands.
storage::RepositoryResult<std::vector<WorkSnapshotGroup>> list_recent_work_snapshots(
    storage::ClipboardRepository& repository, std::uint64_t limit);
// Leaves out excluded groups even when they carry the mark.
storage::RepositoryResult<std::vector<WorkSnapshotGroup>> list_likely_lost_work_snapshots(
    storage::ClipboardRepository& repository, std::uint64_t limit);

}  // namespace marlovent::rescue
