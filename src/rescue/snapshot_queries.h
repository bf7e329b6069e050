#pragma once

// Reading one group with its texts, searching groups, pinning and deleting.

#include <cstdint>
#include <string>
#include <vector>

#include "rescue/snapshot_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::rescue {

storage::RepositoryResult<WorkSnapshotDetail> get_work_snapshot_detail(storage::ClipboardRepository& repository,
                                                                       std::int64_t group_id);
// Every whitespace-separated term must match a field, a version's text or
// current AI metadata; an empty query lists the recent groups.
storage::RepositoryResult<std::vector<WorkSnapshotGroup>> search_work_snapshots(
    storage::ClipboardRepository& repository, const std::string& query, std::uint64_t limit);
storage::RepositoryResult<WorkSnapshotGroup> pin_work_snapshot_group(storage::ClipboardRepository& repository,
                                                                     std::int64_t group_id, bool pinned);
storage::RepositoryResult<bool> delete_work_snapshot_group(storage::ClipboardRepository& repository,
                                                           std::int64_t group_id);
// The group follows its newest remaining version, or goes with its last.
storage::RepositoryResult<bool> delete_work_snapshot_version(storage::ClipboardRepository& repository,
                                                             std::int64_t version_id);
storage::RepositoryResult<DeleteAllWorkSnapshotsResult> delete_all_work_snapshots(
    storage::ClipboardRepository& repository);

}  // namespace marlovent::rescue
