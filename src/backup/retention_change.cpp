/*
 * Previews and applies a new retention limit. Applying runs in a fixed order under one hold of the
 * repository's lock: read the old limit, back up the rows about to go, store the limit and prune
 * in one transaction, then clean up image files. The backup comes before the transaction so that
 * no row is deleted without a copy, and the files come after it because removing them cannot be
 * rolled back. The last two functions wrap this for callers that want a plain message as the
 * error.
 */
#include "backup/retention_change.h"

#include "core/time.h"
#include "history/command_answer.h"
#include "history/item_reader.h"
#include "history/retention.h"
#include "backup/retention_backup.h"
#include "history/store_queries.h"
#include "history/store_settings.h"
#include "storage/settings_repository.h"

namespace marlovent::backup {
namespace {

using storage::ClipboardRepository;
using storage::Connection;

// The limit and the prune in one transaction; the deleted count and the
// image names that may now be unreferenced.
storage::RepositoryResult<std::pair<std::uint64_t, std::vector<std::string>>> store_limit_and_prune(
    Connection& connection, const history::HistoryRetentionLimit& limit, const std::string& word, const std::string& now) {
  // Immediate takes SQLite's write lock at the start instead of at the first write. Each early
  // return below skips the commit, so the stored limit and the prune take effect together or not
  // at all.
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  if (auto stored = storage::upsert_setting_row(connection, "history_retention_limit", word, now); !stored) {
    return storage::database_failure(std::move(stored.error()));
  }
  std::uint64_t deleted = 0;
  std::vector<std::string> candidates;
  // An unlimited setting has no count to read and removes nothing, so only the word is stored.
  if (!limit.is_unlimited()) {
    // Must run before the delete, since the names are found through the rows it removes.
    auto names = history::retention_prune_image_names(connection, *limit.count);
    if (!names) return std::unexpected(std::move(names.error()));
    candidates = std::move(*names);
    auto pruned = history::delete_beyond_retention_limit(connection, *limit.count);
    if (!pruned) return std::unexpected(std::move(pruned.error()));
    deleted = *pruned;
  }
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return std::pair{deleted, std::move(candidates)};
}

}  // namespace

core::Json to_json_value(const HistoryRetentionPreview& preview) { return core::encode_record(preview); }

core::Json to_json_value(const HistoryRetentionApplyResult& result) { return core::encode_record(result); }

// Both counts are taken under one lock, so they describe the same state of the store. Nothing is
// changed here.
storage::RepositoryResult<HistoryRetentionPreview> count_pin_states(ClipboardRepository& repository,
                                                                    std::string_view new_limit) {
  const history::HistoryRetentionLimit limit = history::parse_history_retention_limit(new_limit);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto unpinned = history::query_count(**guard, "SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NULL");
  if (!unpinned) return std::unexpected(std::move(unpinned.error()));
  auto pinned = history::query_count(**guard, "SELECT COUNT(*) FROM clipboard_items WHERE pinned_at IS NOT NULL");
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  HistoryRetentionPreview preview{
      .current_unpinned_items = *unpinned,
      .pinned_items = *pinned,
      .new_limit = history::history_retention_limit_word(limit),
  };
  // Pinned items neither count towards the limit nor get removed. The comparison also keeps the
  // unsigned subtraction from wrapping: 130 unpinned with a limit of 100 gives 30, while 80
  // unpinned leaves the default 0.
  if (!limit.is_unlimited() && *unpinned > *limit.count) preview.will_delete_items = *unpinned - *limit.count;
  return preview;
}

backup::BackupResult<RetentionChange> apply_retention_limit_with_backup(ClipboardRepository& repository,
                                                                        std::string_view new_limit) {
  const history::HistoryRetentionLimit limit = history::parse_history_retention_limit(new_limit);
  const std::string word = history::history_retention_limit_word(limit);
  // Held until the function returns, so no item can be added or pinned through the repository
  // between the backup and the prune, and both see the same rows.
  auto guard = repository.lock();
  if (!guard) return std::unexpected(backup::HistoryBackupError(std::move(guard.error())));
  Connection& connection = **guard;
  // Read before the new word overwrites it, because the backup's manifest records both limits.
  auto old_limit = history::read_history_retention_limit(connection);
  if (!old_limit) return std::unexpected(backup::HistoryBackupError(std::move(old_limit.error())));

  RetentionChange change;
  if (!limit.is_unlimited()) {
    // A failed backup ends the change here, with the old limit still stored and no row deleted.
    // Success may carry no path, when no row lies beyond the limit.
    auto written = write_retention_backup(connection, repository.images_dir(), repository.clock(), *limit.count,
                                          history_retention_limit_word(*old_limit), word);
    if (!written) return std::unexpected(std::move(written.error()));
    change.backup_file_path = std::move(*written);
  }

  // Runs even when there is nothing to prune, as the new word must still be stored. If it fails, a
  // backup already written stays on disk.
  auto pruned = store_limit_and_prune(connection, limit, word, core::now_rfc3339_ms(repository.clock()));
  if (!pruned) return std::unexpected(backup::HistoryBackupError(std::move(pruned.error())));
  const auto& [deleted, candidates] = *pruned;
  // The commit has gone through, so clean-up trouble is reported in the counts and not as an
  // error. With nothing deleted, the deletion result keeps its defaults.
  if (deleted > 0) change.deletion = history::finish_history_deletion(connection, repository.images_dir(), deleted, candidates);
  return change;
}

HistoryRetentionApplyResult history_retention_apply_result(const RetentionChange& change) {
  HistoryRetentionApplyResult result{
      .deleted_items = change.deletion.deleted_items,
      .deleted_image_files = change.deletion.deleted_image_files,
      .failed_image_files = change.deletion.failed_image_files,
      .backup_file_path = std::nullopt,
  };
  // Stays empty when no backup was written, which is how the receiver tells the two cases apart.
  if (change.backup_file_path) result.backup_file_path = history::path_to_string_lossy(*change.backup_file_path);
  return result;
}

core::Expected<HistoryRetentionPreview, std::string> preview_history_retention_change(ClipboardRepository& repository,
                                                                                     const std::string& new_limit) {
  return history::answer_or(count_pin_states(repository, new_limit), "履歴の保存件数の変更内容を確認できませんでした");
}

core::Expected<HistoryRetentionApplyResult, std::string> apply_history_retention_limit(ClipboardRepository& repository,
                                                                                      const std::string& new_limit) {
  auto change = apply_retention_limit_with_backup(repository, new_limit);
  // The message tells the user that no history was deleted. That holds because
  // apply_retention_limit_with_backup returns errors only up to the commit; an error return added
  // after it would make this text untrue.
  if (!change) return std::unexpected(std::string("保存件数を変更できませんでした。履歴は削除されていません。"));
  return history_retention_apply_result(*change);
}

}  // namespace marlovent::backup
