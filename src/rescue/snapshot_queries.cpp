/*
 * Serves single work-snapshot groups with their texts, searches over groups, and carries out
 * pinning and deletion. The public functions take the repository's lock and keep it until they
 * return, so no other holder of that lock can step between the statements of one call. Group rows
 * come back through the SELECT text and row collector shared with the plain lists. A group row
 * repeats hash, length, time and reason of its newest version, so deleting one version runs in a
 * transaction that also rewrites that copy. Failed SQLite calls are turned into repository errors
 * where they occur.
 */
#include "rescue/snapshot_queries.h"

#include <string_view>

#include "core/text_helpers.h"
#include "search/search_statements.h"
#include "storage/select_columns.h"

namespace marlovent::rescue {

using storage::ClipboardRepositoryError;
using storage::RepositoryResult;

namespace {

// One term may sit in any of eight places; its pattern is bound eight times.
constexpr std::string_view kTermCondition =
    " AND (COALESCE(g.app_name, '') LIKE ? ESCAPE '\\'"
    " OR COALESCE(g.app_key, '') LIKE ? ESCAPE '\\'"
    " OR COALESCE(g.window_title, '') LIKE ? ESCAPE '\\'"
    " OR COALESCE(g.field_hint, '') LIKE ? ESCAPE '\\'"
    " OR EXISTS (SELECT 1 FROM work_snapshot_versions sv WHERE sv.group_id = g.id AND sv.content LIKE ? ESCAPE '\\')"
    " OR (g.ai_content_hash = g.latest_content_hash AND COALESCE(g.ai_category, '') LIKE ? ESCAPE '\\')"
    " OR (g.ai_content_hash = g.latest_content_hash AND COALESCE(g.ai_summary, '') LIKE ? ESCAPE '\\')"
    " OR (g.ai_content_hash = g.latest_content_hash AND COALESCE(g.ai_keywords_json, '') LIKE ? ESCAPE '\\'))";
// Must equal the number of question marks in kTermCondition. The search binds by a running index,
// so a mismatch would shift the later patterns and put the limit in the wrong place.
constexpr int kPlacesPerTerm = 8;

// Cuts at single spaces and skips empty pieces. For "foo bar" the first find gives 3, the next
// start is 4, the second find fails and end becomes 7, giving "foo" and "bar". Empty input gives
// an empty list, which the search takes as "no filter".
std::vector<std::string> split_terms(std::string_view normalized) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string_view::npos) end = normalized.size();
    if (end > start) terms.emplace_back(normalized.substr(start, end - start));
    // After the last term this is one past the size, which ends the loop.
    start = end + 1;
  }
  return terms;
}

// Newest first, with the higher id first among versions of equal created_at. remove_version uses
// the same order to choose the newest, so the first element here is the version a group would
// follow.
RepositoryResult<std::vector<WorkSnapshotVersion>> versions_of(storage::Connection& connection, std::int64_t group_id) {
  std::string sql(WORK_SNAPSHOT_VERSION_SELECT);
  sql += "WHERE group_id = ?1 ORDER BY created_at DESC, id DESC";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, group_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  std::vector<WorkSnapshotVersion> versions;
  while (true) {
    auto stepped = statement->step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    // The end of the rows is the one successful way out; a failed step or an unreadable row drops
    // what was gathered so far.
    if (!*stepped) return versions;
    auto version = map_work_snapshot_version_row(*statement);
    if (!version) return storage::database_failure(std::move(version.error()));
    versions.push_back(std::move(*version));
  }
}

RepositoryResult<std::int64_t> count_rows(storage::Connection& connection, std::string_view sql) {
  auto counted = connection.query_int64(sql);
  if (!counted) return storage::database_failure(std::move(counted.error()));
  return *counted;
}

// Runs a statement with one id parameter and tells whether it touched a row. An id that matches
// nothing gives false, not an error.
RepositoryResult<bool> run_changing(storage::Connection& connection, std::string_view sql, std::int64_t id) {
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  // Read straight after the run, because the next changing statement on this connection would
  // replace the count.
  return connection.changes() != 0;
}

// Inside the caller's transaction: the version goes, then the group
// follows the newest remaining one or goes with its last.
RepositoryResult<bool> remove_version(storage::Connection& connection, std::int64_t group_id, std::int64_t version_id) {
  // Deleted first, so that the query for the newest version below can't find it again.
  auto deleted = run_changing(connection, "DELETE FROM work_snapshot_versions WHERE id = ?1", version_id);
  if (!deleted) return deleted;
  constexpr std::string_view kNewestSelect =
      "SELECT content_hash, content_length, created_at, capture_reason FROM work_snapshot_versions "
      "WHERE group_id = ?1 ORDER BY created_at DESC, id DESC LIMIT 1";
  // Column positions are looked up by name in the same text that is prepared, so the two can't
  // drift apart when the SELECT is edited.
  constexpr storage::SelectColumns kNewest(kNewestSelect);
  auto newest = connection.prepare(kNewestSelect);
  if (!newest) return storage::database_failure(std::move(newest.error()));
  if (auto bound = newest->bind_int64(1, group_id); !bound) return storage::database_failure(std::move(bound.error()));
  auto stepped = newest->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  // No version is left, so the group row goes too. The result still reports on the version, not on
  // the group.
  if (!*stepped) {
    auto gone = run_changing(connection, "DELETE FROM work_snapshot_groups WHERE id = ?1", group_id);
    if (!gone) return std::unexpected(std::move(gone.error()));
    return *deleted;
  }
  auto hash = newest->get_text(kNewest["content_hash"]);
  auto length = newest->get_int64(kNewest["content_length"]);
  auto created = newest->get_text(kNewest["created_at"]);
  auto reason = newest->get_text(kNewest["capture_reason"]);
  if (!hash) return storage::database_failure(std::move(hash.error()));
  if (!length) return storage::database_failure(std::move(length.error()));
  if (!created) return storage::database_failure(std::move(created.error()));
  if (!reason) return storage::database_failure(std::move(reason.error()));
  // With versions A from 10:00 and B from 11:00, deleting B sets last_seen_at back to 10:00 and
  // the hash to that of A. The AI fields are left as they are: if ai_content_hash was that of B,
  // it now differs from latest_content_hash and the search stops matching the AI text. The pin and
  // the likely-lost mark stay as well.
  auto repoint = connection.prepare(
      "UPDATE work_snapshot_groups SET latest_content_hash = ?1, latest_content_length = ?2, last_seen_at = ?3, "
      "latest_capture_reason = ?4 WHERE id = ?5");
  if (!repoint) return storage::database_failure(std::move(repoint.error()));
  if (auto bound = repoint->bind_all(*hash, *length, *created, *reason, group_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = repoint->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return *deleted;
}

}  // namespace

// Group and versions are read under one guard, so the list belongs to the group row returned with
// it. An unknown id gives not_found, while a group without versions gives an empty list.
RepositoryResult<WorkSnapshotDetail> get_work_snapshot_detail(storage::ClipboardRepository& repository,
                                                              std::int64_t group_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto group = read_work_snapshot_group(**guard, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(ClipboardRepositoryError::not_found());
  auto versions = versions_of(**guard, group_id);
  if (!versions) return std::unexpected(std::move(versions.error()));
  return WorkSnapshotDetail{std::move(**group), std::move(*versions)};
}

RepositoryResult<std::vector<WorkSnapshotGroup>> search_work_snapshots(storage::ClipboardRepository& repository,
                                                                       const std::string& query, std::uint64_t limit) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // Whitespace is collapsed before the cut, so long gaps don't use up the 200 characters. The cut
  // may fall inside a word, and the shortened word is then searched as it stands.
  const std::string normalized = core::truncate_chars(core::collapse_whitespace(query), 200);
  const std::vector<std::string> terms = split_terms(normalized);
  // Calls the variant that works on a locked connection, since the guard is already held here. Its
  // order differs from the one below in that it doesn't rank likely-lost groups.
  if (terms.empty()) return list_work_snapshot_groups(**guard, limit, false);

  // Version texts are tested in an EXISTS subquery and not on the joined rows. The join therefore
  // keeps all versions of a matching group, and version_count stays the full count instead of the
  // number of matches.
  std::string sql(WORK_SNAPSHOT_GROUP_SELECT);
  sql += "WHERE g.excluded = 0";
  // The conditions are joined by AND, but different terms may match in different places, such as
  // one in the window title and another in an older version.
  for (std::size_t i = 0; i < terms.size(); ++i) sql += kTermCondition;
  sql += " GROUP BY g.id ORDER BY g.is_pinned DESC, g.is_likely_lost DESC, g.last_seen_at DESC, g.id DESC LIMIT ?";
  auto statement = (*guard)->prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  int index = 0;
  // Binds in the order in which the question marks stand in the text. Two terms take positions 1
  // to 16, and the limit then gets 17.
  for (const auto& term : terms) {
    const std::string pattern = search::escape_like_pattern(term);
    for (int place = 0; place < kPlacesPerTerm; ++place) {
      if (auto bound = statement->bind_text(++index, pattern); !bound) {
        return storage::database_failure(std::move(bound.error()));
      }
    }
  }
  if (auto bound = statement->bind_int64(++index, effective_work_snapshot_limit(limit)); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  return collect_work_snapshot_groups(*statement);
}

// Sets or clears the pin and returns the row as read back under the same lock, so the caller gets
// the stored state.
RepositoryResult<WorkSnapshotGroup> pin_work_snapshot_group(storage::ClipboardRepository& repository,
                                                            std::int64_t group_id, bool pinned) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare("UPDATE work_snapshot_groups SET is_pinned = ?1 WHERE id = ?2");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(pinned ? 1 : 0, group_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  // SQLite counts a matched row as changed even when the value stays the same, so pinning a pinned
  // group succeeds and zero means that the id is unknown.
  if (connection.changes() == 0) return std::unexpected(ClipboardRepositoryError::not_found());
  auto group = read_work_snapshot_group(connection, group_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (!*group) return std::unexpected(ClipboardRepositoryError::not_found());
  return std::move(**group);
}

RepositoryResult<bool> delete_work_snapshot_group(storage::ClipboardRepository& repository, std::int64_t group_id) {
  // Declared before the guard and so destroyed after it: its destructor runs once the lock has
  // been released. The other deleting functions keep the same order.
  const storage::SweepAfterDeletion sweep(repository);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return run_changing(**guard, "DELETE FROM work_snapshot_groups WHERE id = ?1", group_id);
}

// Finds the owning group first, because remove_version needs it to update or remove the group row.
// An unknown version id gives false without opening a transaction.
RepositoryResult<bool> delete_work_snapshot_version(storage::ClipboardRepository& repository, std::int64_t version_id) {
  const storage::SweepAfterDeletion sweep(repository);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto owner = connection.prepare("SELECT group_id FROM work_snapshot_versions WHERE id = ?1");
  if (!owner) return storage::database_failure(std::move(owner.error()));
  if (auto bound = owner->bind_int64(1, version_id); !bound) return storage::database_failure(std::move(bound.error()));
  auto stepped = owner->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (!*stepped) return false;
  auto group_id = owner->get_int64(0);
  if (!group_id) return storage::database_failure(std::move(group_id.error()));
  // Ends the read before the write transaction starts; the group id has already been copied out.
  owner->reset();

  // Immediate asks for SQLite's write lock at once instead of at the first DELETE. The version's
  // removal and the group's new state become visible together at the commit.
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  auto deleted = remove_version(connection, *group_id, version_id);
  if (!deleted) return deleted;
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return *deleted;
}

// Pinned and excluded groups are deleted too, as the statement has no condition.
RepositoryResult<DeleteAllWorkSnapshotsResult> delete_all_work_snapshots(storage::ClipboardRepository& repository) {
  const storage::SweepAfterDeletion sweep(repository);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // Both counts must be taken before the DELETE, since they report what was there. The lock is
  // held across all three statements.
  auto groups = count_rows(connection, "SELECT COUNT(*) FROM work_snapshot_groups");
  if (!groups) return std::unexpected(std::move(groups.error()));
  auto versions = count_rows(connection, "SELECT COUNT(*) FROM work_snapshot_versions");
  if (!versions) return std::unexpected(std::move(versions.error()));
  if (auto ran = connection.exec("DELETE FROM work_snapshot_groups"); !ran) {
    return storage::database_failure(std::move(ran.error()));
  }
  return DeleteAllWorkSnapshotsResult{static_cast<std::uint64_t>(*groups), static_cast<std::uint64_t>(*versions)};
}

}  // namespace marlovent::rescue
