#pragma once

// Bounding the work-snapshot tables by age and by stored characters, and
// the likely-lost mark.

#include <cstdint>
#include <vector>

#include "rescue/capture_reason.h"
#include "storage/clipboard_repository.h"

namespace marlovent::rescue {

struct WorkSnapshotPruneCounts {
  std::uint64_t deleted_groups = 0;
  std::uint64_t deleted_versions = 0;
  friend bool operator==(const WorkSnapshotPruneCounts&, const WorkSnapshotPruneCounts&) = default;
};

// Days 0 count as 1; the budget counts characters of content.
storage::RepositoryResult<WorkSnapshotPruneCounts> prune_work_snapshots(storage::ClipboardRepository& repository,
                                                                        std::uint32_t retention_days,
                                                                        std::uint64_t storage_budget);
// The same within the groups whose latest save had `reason`.
storage::RepositoryResult<WorkSnapshotPruneCounts> prune_work_snapshots_for_capture_reason(
    storage::ClipboardRepository& repository, WorkSnapshotCaptureReason reason, std::uint32_t retention_days,
    std::uint64_t storage_budget);

// On the caller's locked connection, inside the caller's transaction; a
// group that is gone or pinned by now is skipped.
storage::RepositoryResult<WorkSnapshotPruneCounts> delete_unpinned_work_snapshot_groups(
    storage::Connection& connection, const std::vector<std::int64_t>& group_ids);

// True when a row was changed (also when it was marked already).
storage::RepositoryResult<bool> mark_work_snapshot_likely_lost(storage::ClipboardRepository& repository,
                                                               std::int64_t group_id);

}  // namespace marlovent::rescue
