/*
 * Fills one HistoryUsageStats in two phases. Inside the block that owns the guard, SQL supplies
 * the item counts, the retention word and the image names still referenced. After the block, the
 * database file is measured and the image folder is compared with those names. A failed query or
 * image scan abandons the whole answer, while an unreadable database size merely counts as 0.
 */
#include "history/storage_usage.h"

#include "core/perf_log.h"
#include "history/command_answer.h"
#include "history/delete_history.h"
#include "history/retention.h"
#include "history/store_queries.h"
#include "images/image_cleanup.h"

namespace marlovent::history {

core::Json to_json_value(const HistoryUsageStats& stats) { return core::encode_record(stats); }

std::uint64_t file_size_or_zero(const std::optional<std::filesystem::path>& path) {
  if (!path) return 0;
  std::error_code error;
  // symlink_status does not follow links, so a link to a regular file stops at the type check;
  // file_size alone would measure its target.
  const auto status = std::filesystem::symlink_status(*path, error);
  if (error || status.type() != std::filesystem::file_type::regular) return 0;
  const auto size = std::filesystem::file_size(*path, error);
  // The file can vanish between the two calls, and file_size then returns the largest value with
  // the error set, which would swamp the total.
  return error ? 0 : static_cast<std::uint64_t>(size);
}

storage::RepositoryResult<HistoryUsageStats> history_usage_stats(storage::ClipboardRepository& repository) {
  const core::PerfSpan span = core::start_perf_span("history_usage_stats");
  HistoryUsageStats stats;
  // Declared outside the block because the names must outlive the guard.
  images::ReferencedNames referenced;
  {
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    storage::Connection& connection = **guard;
    struct Count {
      std::string_view sql;
      std::uint64_t* field;
    };
    // These are separate statements; the shared hold keeps other mutex holders from writing
    // between them, so the total matches unpinned plus pinned.
    for (const Count& count : {
             Count{"SELECT COUNT(*) FROM clipboard_items", &stats.total_items},
             Count{"SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NULL", &stats.unpinned_items},
             Count{"SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL", &stats.pinned_items},
         }) {
      auto value = query_count(connection, count.sql);
      if (!value) return std::unexpected(std::move(value.error()));
      *count.field = *value;
    }
    std::uint64_t plain_text = 0;
    struct Kind {
      std::string_view word;
      std::uint64_t* field;
    };
    for (const Kind& kind : {Kind{"text", &plain_text}, Kind{"rich_text", &stats.rich_text_items},
                             Kind{"image", &stats.image_items}, Kind{"file", &stats.file_items}}) {
      auto value = count_history_items(connection, kind.word);
      if (!value) return std::unexpected(std::move(value.error()));
      *kind.field = *value;
    }
    // With 7 text and 3 rich text items this gives 10 while rich_text_items stays 3, so adding
    // both fields would count rich text twice.
    stats.text_items = plain_text + stats.rich_text_items;
    auto limit = read_history_retention_limit(connection);
    if (!limit) return std::unexpected(std::move(limit.error()));
    stats.retention_limit = history_retention_limit_word(*limit);
    auto names = images::list_history_image_file_names(connection);
    if (!names) return std::unexpected(std::move(names.error()));
    referenced = std::move(*names);
  }

  // Measures the main database file only; side files such as a write-ahead log are not added.
  stats.sqlite_bytes = file_size_or_zero(repository.database_path());
  auto usage = images::managed_image_usage(repository.images_dir(), referenced);
  if (!usage) return std::unexpected(std::move(usage.error()));
  stats.image_bytes = usage->total_bytes;
  stats.unused_image_files = usage->unused_files;
  stats.unused_image_bytes = usage->unused_bytes;
  stats.total_bytes = saturating_add(stats.sqlite_bytes, stats.image_bytes);
  core::finish_perf_span(span, {{"item_count", std::to_string(stats.total_items)},
                                {"image_item_count", std::to_string(stats.image_items)},
                                {"unused_image_files", std::to_string(stats.unused_image_files)}});
  return stats;
}

core::Expected<HistoryUsageStats, std::string> get_history_usage_stats(storage::ClipboardRepository& repository) {
  return answer_or(history_usage_stats(repository), "利用状況を読み込めませんでした");
}

}  // namespace marlovent::history
