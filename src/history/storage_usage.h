#pragma once

// How much the history holds and how much disk it takes, for the settings
// view. The counts are read under one hold of the store's mutex; the file
// sizes and the image scan run after it is released.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::history {

struct HistoryUsageStats {
  std::uint64_t total_items = 0;
  std::uint64_t unpinned_items = 0;
  std::uint64_t pinned_items = 0;
  std::uint64_t text_items = 0;  // text plus rich text
  std::uint64_t rich_text_items = 0;
  std::uint64_t image_items = 0;
  std::uint64_t file_items = 0;
  std::string retention_limit;
  std::uint64_t sqlite_bytes = 0;
  std::uint64_t image_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t unused_image_files = 0;
  std::uint64_t unused_image_bytes = 0;
  friend bool operator==(const HistoryUsageStats&, const HistoryUsageStats&) = default;
};

constexpr auto describe(const HistoryUsageStats*) {
  return core::record(
      "HistoryUsageStats",
      core::field("totalItems", &HistoryUsageStats::total_items),
      core::field("unpinnedItems", &HistoryUsageStats::unpinned_items),
      core::field("pinnedItems", &HistoryUsageStats::pinned_items),
      core::field("textItems", &HistoryUsageStats::text_items),
      core::field("richTextItems", &HistoryUsageStats::rich_text_items),
      core::field("imageItems", &HistoryUsageStats::image_items),
      core::field("fileItems", &HistoryUsageStats::file_items),
      core::field("retentionLimit", &HistoryUsageStats::retention_limit),
      core::field("sqliteBytes", &HistoryUsageStats::sqlite_bytes),
      core::field("imageBytes", &HistoryUsageStats::image_bytes),
      core::field("totalBytes", &HistoryUsageStats::total_bytes),
      core::field("unusedImageFiles", &HistoryUsageStats::unused_image_files),
      core::field("unusedImageBytes", &HistoryUsageStats::unused_image_bytes));
}
core::Json to_json_value(const HistoryUsageStats& stats);

// The length of a regular file; 0 for none, a folder, a link or a path
// whose metadata cannot be read.
std::uint64_t file_size_or_zero(const std::optional<std::filesystem::path>& path);

storage::RepositoryResult<HistoryUsageStats> history_usage_stats(storage::ClipboardRepository& repository);

core::Expected<HistoryUsageStats, std::string> get_history_usage_stats(storage::ClipboardRepository& repository);

}  // namespace marlovent::history
