#pragma once

// Keeping the newest N unpinned items. The caller holds the store's mutex
// for every call and passes the locked connection; nothing here opens a
// transaction of its own, but for a prune of more rows than stay, which
// rebuilds the search index and so needs one: called outside a transaction,
// that prune runs in one of its own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/perf_log.h"
#include "history/store_settings.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

storage::RepositoryResult<HistoryRetentionLimit> read_history_retention_limit(storage::Connection& connection);

// The image file names of the items beyond the first `limit` unpinned ones.
storage::RepositoryResult<std::vector<std::string>> retention_prune_image_names(storage::Connection& connection,
                                                                                std::uint64_t limit);

// Deletes the items beyond `limit` (with the orphan purge when any went);
// the number deleted. The index keeps exactly the searchable rows that stay.
storage::RepositoryResult<std::uint64_t> delete_beyond_retention_limit(storage::Connection& connection,
                                                                       std::uint64_t limit);

// What the retention step of a save decided, for the removal of image files
// that follows once the rows are committed.
struct RetentionOutcome {
  core::PerfSpan span{};
  bool pruned = false;  // a limit was applied (not unlimited, not unreadable)
  std::uint64_t limit = 0;
  std::vector<std::string> image_candidates;
};

// Reads the limit and deletes beyond it, removing no file. Unlimited logs
// the step as skipped; a limit that cannot be read skips the step too
// (pruning to a guessed limit could delete items the user chose to keep).
// For callers inside a transaction, who call finish_retention_limit after
// their commit.
storage::RepositoryResult<RetentionOutcome> apply_retention_limit(storage::Connection& connection);

// Removes the candidates no row references any more (failures dropped) and
// logs the step. The caller still holds the lock.
void finish_retention_limit(storage::Connection& connection, const std::filesystem::path& images_dir,
                            const RetentionOutcome& outcome);

// Both, for callers whose write is already committed.
storage::RepositoryResult<void> enforce_retention_limit(storage::Connection& connection,
                                                        const std::filesystem::path& images_dir);

// A save's `write` and the retention limit in one transaction that takes the
// write lock at its start (waiting out the busy time-out as any other
// writer): the item and its pruning commit together or not at all, so an
// answer of failure never stands for a save the database holds. The pruned
// rows' image files go after the commit.
template <class Write>
storage::RepositoryResult<void> save_with_retention(storage::Connection& connection,
                                                    const std::filesystem::path& images_dir, Write&& write) {
  RetentionOutcome retention;
  {
    auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
    if (!transaction) return storage::database_failure(std::move(transaction.error()));
    if (storage::RepositoryResult<void> written = write(); !written) return written;
    auto pruned = apply_retention_limit(connection);
    if (!pruned) return std::unexpected(std::move(pruned.error()));
    retention = std::move(*pruned);
    if (auto committed = transaction->commit(); !committed) {
      return storage::database_failure(std::move(committed.error()));
    }
  }
  finish_retention_limit(connection, images_dir, retention);
  return {};
}

}  // namespace marlovent::history
