/*
 * Trims the unpinned history to a configured count and then removes image files left without a
 * row. apply_retention_limit reads the limit, notes the image names of the rows about to go and
 * deletes those rows, one by one through the trigger or in bulk; finish_retention_limit uses its
 * outcome to remove the files and close the perf span. The steps are separate so that a caller can
 * commit in between, since a rollback brings back rows but not files. Pinned items neither count
 * against the limit nor get deleted.
 */
#include "history/retention.h"

#include <algorithm>
#include <limits>

#include "history/history_purge.h"
#include "history/store_queries.h"
#include "images/image_cleanup.h"
#include "storage/fts_index.h"

namespace marlovent::history {
namespace {

// LIMIT -1 means no upper bound in SQLite, so OFFSET alone does the cutting: with five unpinned
// rows and an offset of 3, the two oldest come out. The id breaks ties between equal times, which
// keeps the name query and the delete on the same rows.
constexpr std::string_view kBeyondLimit =
    "SELECT id FROM clipboard_items WHERE pinned_at IS NULL ORDER BY last_copied_at DESC, id DESC "
    "LIMIT -1 OFFSET ?1";

// A count beyond what SQLite binds keeps everything, like no limit.
std::int64_t offset_of(std::uint64_t limit) {
  // Casting a larger value unclamped would give a negative offset, which SQLite treats as 0, and
  // every unpinned row would then be selected for deletion.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

// Below this many rows a prune deletes through the index's trigger: holding
// the trigger rewrites the schema, and every other connection then prepares
// its statements again.
constexpr std::uint64_t kBulkPruneMinRows = 512;

storage::RepositoryResult<std::uint64_t> delete_beyond(storage::Connection& connection, std::int64_t offset) {
  const std::string sql = "DELETE FROM clipboard_items WHERE id IN (" + std::string(kBeyondLimit) + ")";
  return execute_counting(connection, sql, offset);
}

// A prune that takes more rows than it keeps (an import far past the
// limit): each row through the index's delete trigger costs a tokenising
// of its text and a flush of the index, so the trigger is held and the
// index is rebuilt from the rows that stay, all in one transaction.
storage::RepositoryResult<std::uint64_t> delete_beyond_in_bulk(storage::Connection& connection, std::int64_t offset) {
  std::optional<storage::Transaction> own;
  // Inside a caller's transaction autocommit is off and SQLite refuses a second BEGIN, so the work
  // joins that transaction and the caller commits it.
  if (connection.autocommit()) {
    auto begun = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
    if (!begun) return storage::database_failure(std::move(begun.error()));
    own.emplace(std::move(*begun));
  }
  // The order matters: the trigger is held before the delete and the index rebuilt after it.
  // Without the rebuild the index would keep entries for rows that are gone.
  if (auto held = storage::hold_fts_delete_trigger(connection); !held) {
    return storage::database_failure(std::move(held.error()));
  }
  auto deleted = delete_beyond(connection, offset);
  if (!deleted) return deleted;
  if (auto rebuilt = storage::rebuild_fts_after_held_delete(connection); !rebuilt) {
    return storage::database_failure(std::move(rebuilt.error()));
  }
  if (auto purged = run_orphan_purge(connection); !purged) return std::unexpected(std::move(purged.error()));
  if (own) {
    if (auto committed = own->commit(); !committed) return storage::database_failure(std::move(committed.error()));
  }
  return deleted;
}

}  // namespace

storage::RepositoryResult<HistoryRetentionLimit> read_history_retention_limit(storage::Connection& connection) {
  auto text = read_setting_text(connection, "history_retention_limit");
  if (!text) return std::unexpected(std::move(text.error()));
  // No stored value means 1000 items; a failed read is an error instead, so it is not mistaken for
  // this default.
  if (!*text) return HistoryRetentionLimit::items(1000);
  return parse_history_retention_limit(**text);
}

storage::RepositoryResult<std::vector<std::string>> retention_prune_image_names(storage::Connection& connection,
                                                                                std::uint64_t limit) {
  const std::string sql =
      "SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image' AND image_file_name IS NOT NULL "
      "AND id IN (" + std::string(kBeyondLimit) + ")";
  return query_texts(connection, sql, offset_of(limit));
}

storage::RepositoryResult<std::uint64_t> delete_beyond_retention_limit(storage::Connection& connection,
                                                                       std::uint64_t limit) {
  auto unpinned = query_count(connection, "SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NULL");
  if (!unpinned) return std::unexpected(std::move(unpinned.error()));
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (*unpinned <= limit) return 0;
  auto total = query_count(connection, "SELECT COUNT(*) FROM clipboard_items");
  if (!total) return std::unexpected(std::move(total.error()));
  const std::uint64_t beyond = *unpinned - limit;
  // Pinned rows count among those that stay. With 1500 rows, 1400 of them unpinned, a limit of 500
  // puts 900 beyond and leaves 600, so the bulk path runs; a limit of 1000 puts only 400 beyond,
  // under the 512 threshold.
  if (beyond >= kBulkPruneMinRows && beyond > *total - beyond) {
    return delete_beyond_in_bulk(connection, offset_of(limit));
  }
  auto deleted = delete_beyond(connection, offset_of(limit));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  if (*deleted == 0) return 0;
  // Rows the derived tables keep for items that are gone (also older orphans).
  if (auto purged = run_orphan_purge(connection); !purged) return std::unexpected(std::move(purged.error()));
  return *deleted;
}

storage::RepositoryResult<RetentionOutcome> apply_retention_limit(storage::Connection& connection) {
  RetentionOutcome outcome;
  outcome.span = core::start_perf_span("enforce_retention_limit");
  auto limit = read_history_retention_limit(connection);
  // An unreadable limit is returned as a success with pruned false, so a save around this call
  // still commits.
  if (!limit) {
    core::finish_perf_span(outcome.span, {{"skipped", "unreadable"}});
    return outcome;
  }
  if (limit->is_unlimited()) {
    core::finish_perf_span(outcome.span, {{"skipped", "unlimited"}});
    return outcome;
  }
  // The names must be read before the delete, since the rows that hold them are gone afterwards.
  auto names = retention_prune_image_names(connection, *limit->count);
  if (!names) return std::unexpected(std::move(names.error()));
  if (auto deleted = delete_beyond_retention_limit(connection, *limit->count); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  outcome.pruned = true;
  outcome.limit = *limit->count;
  outcome.image_candidates = std::move(*names);
  return outcome;
}

void finish_retention_limit(storage::Connection& connection, const std::filesystem::path& images_dir,
                            const RetentionOutcome& outcome) {
  // The skipped paths of apply_retention_limit have already finished the span, so there is nothing
  // left to log.
  if (!outcome.pruned) return;
  if (!outcome.image_candidates.empty()) {
    (void)images::delete_unreferenced_item_images(connection, images_dir, outcome.image_candidates);
  }
  core::finish_perf_span(outcome.span, {{"limit", std::to_string(outcome.limit)},
                                        {"image_candidate_count", std::to_string(outcome.image_candidates.size())}});
}

storage::RepositoryResult<void> enforce_retention_limit(storage::Connection& connection,
                                                        const std::filesystem::path& images_dir) {
  auto outcome = apply_retention_limit(connection);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  finish_retention_limit(connection, images_dir, *outcome);
  return {};
}

}  // namespace marlovent::history
