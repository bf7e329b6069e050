#pragma once

// Deleting history items on request: one item, a selection, everything,
// all text, all images, or what was copied in the last minutes. Rows go
// first, in one transaction for the bulk ways; image files are removed only
// after the commit, and only when no remaining row names them. Pinned items
// get no protection here.

#include <cstdint>
#include "core/expected.h"
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "images/image_cleanup.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::history {

struct HistoryDeleteResult {
  std::uint64_t deleted_items = 0;
  std::uint64_t deleted_image_files = 0;  // an image and its thumbnail count as two
  std::uint64_t freed_bytes = 0;
  std::uint64_t failed_image_files = 0;
  friend bool operator==(const HistoryDeleteResult&, const HistoryDeleteResult&) = default;
};

constexpr auto describe(const HistoryDeleteResult*) {
  return core::record(
      "HistoryDeleteResult",
      core::field("deletedItems", &HistoryDeleteResult::deleted_items),
      core::field("deletedImageFiles", &HistoryDeleteResult::deleted_image_files),
      core::field("freedBytes", &HistoryDeleteResult::freed_bytes),
      core::field("failedImageFiles", &HistoryDeleteResult::failed_image_files));
}
core::Json to_json_value(const HistoryDeleteResult& result);

struct RecentHistoryDeletePreview {
  std::uint64_t target_items = 0;
  std::uint64_t text_items = 0;
  std::uint64_t rich_text_items = 0;
  std::uint64_t image_items = 0;
  std::uint64_t file_items = 0;
  std::uint64_t pinned_items = 0;
  std::string cutoff;
  friend bool operator==(const RecentHistoryDeletePreview&, const RecentHistoryDeletePreview&) = default;
};

constexpr auto describe(const RecentHistoryDeletePreview*) {
  return core::record(
      "RecentHistoryDeletePreview",
      core::field("targetItems", &RecentHistoryDeletePreview::target_items),
      core::field("textItems", &RecentHistoryDeletePreview::text_items),
      core::field("richTextItems", &RecentHistoryDeletePreview::rich_text_items),
      core::field("imageItems", &RecentHistoryDeletePreview::image_items),
      core::field("fileItems", &RecentHistoryDeletePreview::file_items),
      core::field("pinnedItems", &RecentHistoryDeletePreview::pinned_items),
      core::field("cutoff", &RecentHistoryDeletePreview::cutoff));
}
core::Json to_json_value(const RecentHistoryDeletePreview& preview);

struct HistoryItemDeletion {
  bool deleted = false;
  bool image_cleanup_failed = false;
  friend bool operator==(const HistoryItemDeletion&, const HistoryItemDeletion&) = default;
};

// The instant `minutes` before now, computed in milliseconds and floored at
// the earliest stored timestamp, so no value of a u32 leaves the date range.
std::string recent_history_cutoff(core::Clock& clock, std::uint32_t minutes);

// Once rows are committed the answer reports them as deleted whatever the
// file clean-up meets: when the still-referenced names cannot be read, the
// distinct candidates count as failed files and none is removed. The caller
// holds the lock.
HistoryDeleteResult finish_history_deletion(storage::Connection& connection, const std::filesystem::path& images_dir,
                                            std::uint64_t deleted_items, const std::vector<std::string>& candidates);

storage::RepositoryResult<HistoryItemDeletion> delete_history_item(storage::ClipboardRepository& repository,
                                                                   std::int64_t id);
storage::RepositoryResult<HistoryDeleteResult> delete_history_items_by_ids(storage::ClipboardRepository& repository,
                                                                           const std::vector<std::int64_t>& ids);
storage::RepositoryResult<HistoryDeleteResult> delete_all_history_items(storage::ClipboardRepository& repository);
storage::RepositoryResult<HistoryDeleteResult> delete_text_history_items(storage::ClipboardRepository& repository);
storage::RepositoryResult<HistoryDeleteResult> delete_image_history_items(storage::ClipboardRepository& repository);
storage::RepositoryResult<HistoryDeleteResult> delete_history_since(storage::ClipboardRepository& repository,
                                                                    std::uint32_t minutes);
storage::RepositoryResult<RecentHistoryDeletePreview> count_recent_history(storage::ClipboardRepository& repository,
                                                                           std::uint32_t minutes);

// Rows of that item_kind; the caller holds the lock.
storage::RepositoryResult<std::uint64_t> count_history_items(storage::Connection& connection, std::string_view kind);

// Command bodies: the operation's value, or the command's one message.
core::Expected<HistoryDeleteResult, std::string> delete_all_history(storage::ClipboardRepository& repository);
core::Expected<HistoryDeleteResult, std::string> delete_text_history(storage::ClipboardRepository& repository);
core::Expected<HistoryDeleteResult, std::string> delete_image_history(storage::ClipboardRepository& repository);
core::Expected<HistoryDeleteResult, std::string> delete_history_items(storage::ClipboardRepository& repository,
                                                                     const std::vector<std::int64_t>& ids);
core::Expected<HistoryDeleteResult, std::string> delete_recent_history(storage::ClipboardRepository& repository,
                                                                      std::uint32_t minutes);
core::Expected<RecentHistoryDeletePreview, std::string> preview_recent_history_delete(
    storage::ClipboardRepository& repository, std::uint32_t minutes);

}  // namespace marlovent::history
