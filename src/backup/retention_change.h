#pragma once

// Changing the retention limit from the settings view: a preview of what
// the new limit removes, and the change itself, which backs up every item
// it is about to remove before storing the limit and deleting them in one
// transaction. The limit is written over the store's own connection, inside
// that transaction.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_error.h"
#include "core/json.h"
#include "history/delete_history.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::backup {

struct HistoryRetentionPreview {
  std::uint64_t current_unpinned_items = 0;
  std::uint64_t pinned_items = 0;
  std::string new_limit;  // the word as read from the argument
  std::uint64_t will_delete_items = 0;
  friend bool operator==(const HistoryRetentionPreview&, const HistoryRetentionPreview&) = default;
};

constexpr auto describe(const HistoryRetentionPreview*) {
  return core::record(
      "HistoryRetentionPreview",
      core::field("currentUnpinnedItems", &HistoryRetentionPreview::current_unpinned_items),
      core::field("pinnedItems", &HistoryRetentionPreview::pinned_items),
      core::field("newLimit", &HistoryRetentionPreview::new_limit),
      core::field("willDeleteItems", &HistoryRetentionPreview::will_delete_items));
}
core::Json to_json_value(const HistoryRetentionPreview& preview);

struct HistoryRetentionApplyResult {
  std::uint64_t deleted_items = 0;
  std::uint64_t deleted_image_files = 0;
  std::uint64_t failed_image_files = 0;
  std::optional<std::string> backup_file_path;
  friend bool operator==(const HistoryRetentionApplyResult&, const HistoryRetentionApplyResult&) = default;
};

constexpr auto describe(const HistoryRetentionApplyResult*) {
  return core::record(
      "HistoryRetentionApplyResult",
      core::field("deletedItems", &HistoryRetentionApplyResult::deleted_items),
      core::field("deletedImageFiles", &HistoryRetentionApplyResult::deleted_image_files),
      core::field("failedImageFiles", &HistoryRetentionApplyResult::failed_image_files),
      core::field("backupFilePath", &HistoryRetentionApplyResult::backup_file_path));
}
core::Json to_json_value(const HistoryRetentionApplyResult& result);

// What the store answers for a change.
struct RetentionChange {
  std::optional<std::filesystem::path> backup_file_path;
  history::HistoryDeleteResult deletion;
};

storage::RepositoryResult<HistoryRetentionPreview> count_pin_states(storage::ClipboardRepository& repository,
                                                                    std::string_view new_limit);

// Holds the store's mutex from the read of the old limit to the last file
// removed. Every failure up to the commit leaves history and limit as they
// were; once the commit went through the answer is a success, whatever the
// clean-up of image files meets.
backup::BackupResult<RetentionChange> apply_retention_limit_with_backup(storage::ClipboardRepository& repository,
                                                                        std::string_view new_limit);

// The record sent to the page (the freed bytes are left out).
HistoryRetentionApplyResult history_retention_apply_result(const RetentionChange& change);

core::Expected<HistoryRetentionPreview, std::string> preview_history_retention_change(
    storage::ClipboardRepository& repository, const std::string& new_limit);
core::Expected<HistoryRetentionApplyResult, std::string> apply_history_retention_limit(
    storage::ClipboardRepository& repository, const std::string& new_limit);

}  // namespace marlovent::backup
