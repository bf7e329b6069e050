#include "rescue/snapshot_prune.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/time.h"
#include "storage/select_columns.h"

namespace marlovent::rescue {

using storage::RepositoryResult;

namespace {

constexpr std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();

// What the reason variant adds to each statement; none for the plain one.
struct Scope {
  std::optional<std::string_view> reason;
};

RepositoryResult<std::vector<std::int64_t>> read_ids(storage::Statement& statement) {
  std::vector<std::int64_t> ids;
  while (true) {
    auto stepped = statement.step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) return ids;
    auto id = statement.get_int64(0);
    if (!id) return storage::database_failure(std::move(id.error()));
    ids.push_back(*id);
  }
}

RepositoryResult<std::vector<std::int64_t>> aged_group_ids(storage::Connection& connection, const Scope& scope,
                                                           const std::string& cutoff) {
  std::string sql = "SELECT id FROM work_snapshot_groups WHERE excluded = 0 AND is_pinned = 0 ";
  if (scope.reason) sql += "AND latest_capture_reason = ?2 ";
  sql += "AND last_seen_at < ?1 ORDER BY last_seen_at ASC, id ASC";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  auto bound = statement->bind_text(1, cutoff);
  if (bound && scope.reason) bound = statement->bind_text(2, *scope.reason);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  return read_ids(*statement);
}

RepositoryResult<std::int64_t> stored_total(storage::Connection& connection, const Scope& scope) {
  std::string sql =
      "SELECT COALESCE(SUM(v.content_length), 0) FROM work_snapshot_versions v "
      "INNER JOIN work_snapshot_groups g ON g.id = v.group_id WHERE g.excluded = 0";
  if (scope.reason) sql += " AND g.latest_capture_reason = ?1";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (scope.reason) {
    if (auto bound = statement->bind_text(1, *scope.reason); !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
  }
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  if (!*stepped) return 0;
  auto total = statement->get_int64(0);
  if (!total) return storage::database_failure(std::move(total.error()));
  return *total;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::min() : kMaxSigned;
  return out;
}

// The least recently seen candidates, taken until the rest fits the budget.
RepositoryResult<std::vector<std::int64_t>> over_budget_group_ids(storage::Connection& connection, const Scope& scope,
                                                                  std::int64_t total, std::int64_t budget) {
  std::vector<std::int64_t> ids;
  if (total <= budget) return ids;
  constexpr std::string_view kSelect =
      "SELECT g.id, COALESCE(SUM(v.content_length), 0) AS group_storage FROM work_snapshot_groups g "
      "LEFT JOIN work_snapshot_versions v ON v.group_id = g.id WHERE g.excluded = 0 AND g.is_pinned = 0 ";
  constexpr storage::SelectColumns kColumns(kSelect);
  std::string sql(kSelect);
  if (scope.reason) sql += "AND g.latest_capture_reason = ?1 ";
  sql += "GROUP BY g.id ORDER BY g.last_seen_at ASC, g.id ASC";
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (scope.reason) {
    if (auto bound = statement->bind_text(1, *scope.reason); !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
  }
  std::int64_t remaining = total;
  while (remaining > budget) {
    auto stepped = statement->step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) break;
    auto id = statement->get_int64(kColumns["id"]);
    if (!id) return storage::database_failure(std::move(id.error()));
    auto storage_chars = statement->get_int64(kColumns["group_storage"]);
    if (!storage_chars) return storage::database_failure(std::move(storage_chars.error()));
    ids.push_back(*id);
    remaining = saturating_sub(remaining, std::max<std::int64_t>(*storage_chars, 0));
  }
  return ids;
}

RepositoryResult<WorkSnapshotPruneCounts> prune_in_scope(storage::ClipboardRepository& repository, const Scope& scope,
                                                         std::uint32_t retention_days, std::uint64_t storage_budget) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));

  const std::int64_t days = std::max<std::uint32_t>(retention_days, 1);
  // Ages far beyond the callers' ranges floor at the earliest timestamp.
  const std::int64_t cutoff_ms = std::max(repository.clock().unix_ms() - days * 86'400'000, core::kMinTimestampUnixMs);
  auto aged = aged_group_ids(connection, scope, core::format_rfc3339_ms(cutoff_ms));
  if (!aged) return std::unexpected(std::move(aged.error()));
  auto age_counts = delete_unpinned_work_snapshot_groups(connection, *aged);
  if (!age_counts) return std::unexpected(std::move(age_counts.error()));

  const std::int64_t budget =
      storage_budget > static_cast<std::uint64_t>(kMaxSigned) ? kMaxSigned : static_cast<std::int64_t>(storage_budget);
  auto total = stored_total(connection, scope);
  if (!total) return std::unexpected(std::move(total.error()));
  auto over = over_budget_group_ids(connection, scope, *total, budget);
  if (!over) return std::unexpected(std::move(over.error()));
  auto budget_counts = delete_unpinned_work_snapshot_groups(connection, *over);
  if (!budget_counts) return std::unexpected(std::move(budget_counts.error()));

  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return WorkSnapshotPruneCounts{age_counts->deleted_groups + budget_counts->deleted_groups,
                                 age_counts->deleted_versions + budget_counts->deleted_versions};
}

}  // namespace

RepositoryResult<WorkSnapshotPruneCounts> delete_unpinned_work_snapshot_groups(
    storage::Connection& connection, const std::vector<std::int64_t>& group_ids) {
  WorkSnapshotPruneCounts counts;
  if (group_ids.empty()) return counts;
  auto count = connection.prepare("SELECT COUNT(*) FROM work_snapshot_versions WHERE group_id = ?1");
  if (!count) return storage::database_failure(std::move(count.error()));
  auto remove = connection.prepare("DELETE FROM work_snapshot_groups WHERE id = ?1 AND is_pinned = 0");
  if (!remove) return storage::database_failure(std::move(remove.error()));
  for (const std::int64_t id : group_ids) {
    count->reset();
    if (auto bound = count->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
    auto stepped = count->step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    std::int64_t versions = 0;
    if (*stepped) {
      auto got = count->get_int64(0);
      if (!got) return storage::database_failure(std::move(got.error()));
      versions = *got;
    }
    remove->reset();
    if (auto bound = remove->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
    if (auto ran = remove->run(); !ran) return storage::database_failure(std::move(ran.error()));
    if (connection.changes() != 0) {
      counts.deleted_groups += 1;
      counts.deleted_versions += static_cast<std::uint64_t>(std::max<std::int64_t>(versions, 0));
    }
  }
  return counts;
}

RepositoryResult<WorkSnapshotPruneCounts> prune_work_snapshots(storage::ClipboardRepository& repository,
                                                               std::uint32_t retention_days,
                                                               std::uint64_t storage_budget) {
  return prune_in_scope(repository, Scope{}, retention_days, storage_budget);
}

RepositoryResult<WorkSnapshotPruneCounts> prune_work_snapshots_for_capture_reason(
    storage::ClipboardRepository& repository, WorkSnapshotCaptureReason reason, std::uint32_t retention_days,
    std::uint64_t storage_budget) {
  return prune_in_scope(repository, Scope{capture_reason_text(reason)}, retention_days, storage_budget);
}

RepositoryResult<bool> mark_work_snapshot_likely_lost(storage::ClipboardRepository& repository, std::int64_t group_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare("UPDATE work_snapshot_groups SET is_likely_lost = 1 WHERE id = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, group_id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return connection.changes() != 0;
}

}  // namespace marlovent::rescue
