#include "history/retention.h"

#include <algorithm>
#include <limits>

#include "history/history_purge.h"
#include "history/store_queries.h"
#include "images/image_cleanup.h"

namespace marlovent::history {
namespace {

constexpr std::string_view kBeyondLimit =
    "SELECT id FROM clipboard_items WHERE pinned_at IS NULL ORDER BY last_copied_at DESC, id DESC "
    "LIMIT -1 OFFSET ?1";

// A count beyond what SQLite binds keeps everything, like no limit.
std::int64_t offset_of(std::uint64_t limit) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

}  // namespace

storage::RepositoryResult<HistoryRetentionLimit> read_history_retention_limit(storage::Connection& connection) {
  auto text = read_setting_text(connection, "history_retention_limit");
  if (!text) return std::unexpected(std::move(text.error()));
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
  const std::string sql = "DELETE FROM clipboard_items WHERE id IN (" + std::string(kBeyondLimit) + ")";
  auto deleted = execute_counting(connection, sql, offset_of(limit));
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
  if (!limit) {
    core::finish_perf_span(outcome.span, {{"skipped", "unreadable"}});
    return outcome;
  }
  if (limit->is_unlimited()) {
    core::finish_perf_span(outcome.span, {{"skipped", "unlimited"}});
    return outcome;
  }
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
