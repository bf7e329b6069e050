/*
 * Removes clipboard rows by id, kind or age, then the image files those rows named. The bulk
 * deletes share one path: collect candidate file names while the rows still exist, delete and
 * purge inside an immediate transaction, commit, and hand the names to finish_history_deletion,
 * which fills in the file counts. Text deletion stops after the commit because it has no files to
 * clean. The repository lock guards the database work, and the file clean-up also runs under it.
 * The functions at the end wrap these operations and replace a store error with one fixed message
 * per command.
 */
#include "history/delete_history.h"

#include <algorithm>
#include <unordered_set>

#include "core/time.h"
#include "history/command_answer.h"
#include "history/history_purge.h"
#include "history/store_queries.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepository;
using storage::Connection;
using storage::RepositoryResult;

// Several rows may hold the same file name, and a failed file should count once: "a", "a", "b"
// gives 2.
std::uint64_t distinct_count(const std::vector<std::string>& names) {
  return std::unordered_set<std::string>(names.begin(), names.end()).size();
}

// Deletes with `sql` in one transaction, purging orphans when rows went.
template <class... Args>
RepositoryResult<std::uint64_t> delete_in_transaction(Connection& connection, std::string_view sql,
                                                      const Args&... values) {
  // Immediate mode takes SQLite's write lock at the start, so contention shows up here and not
  // halfway through the delete. Each early return below leaves before the commit.
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  auto deleted = execute_counting(connection, sql, values...);
  if (!deleted) return deleted;
  // The purge belongs to the same transaction as the delete, so both are committed together. With
  // no rows removed it is skipped, but the transaction is still committed.
  if (*deleted > 0) {
    if (auto purged = run_orphan_purge(connection); !purged) return std::unexpected(std::move(purged.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  return deleted;
}

}  // namespace

core::Json to_json_value(const HistoryDeleteResult& result) { return core::encode_record(result); }

core::Json to_json_value(const RecentHistoryDeletePreview& preview) { return core::encode_record(preview); }

// The cast widens the minutes before the multiplication: 100,000 minutes is 6,000,000,000 ms,
// which no longer fits in 32 bits.
std::string recent_history_cutoff(core::Clock& clock, std::uint32_t minutes) {
  // At most 2^32 minutes is about 2.6e14 ms, far inside int64 either way;
  // the formatter clamps what falls before year 0000.
  const std::int64_t cutoff_ms = clock.unix_ms() - static_cast<std::int64_t>(minutes) * 60'000;
  return core::format_rfc3339_ms(std::max(cutoff_ms, core::kMinTimestampUnixMs));
}

HistoryDeleteResult finish_history_deletion(Connection& connection, const std::filesystem::path& images_dir,
                                            std::uint64_t deleted_items, const std::vector<std::string>& candidates) {
  HistoryDeleteResult result{.deleted_items = deleted_items};
  auto cleaned = images::delete_unreferenced_item_images(connection, images_dir, candidates);
  // The rows are already committed, so a clean-up error is reported through the counts and not as
  // a failed deletion.
  if (!cleaned) {
    result.failed_image_files = distinct_count(candidates);
    return result;
  }
  result.deleted_image_files = cleaned->deleted_files;
  result.freed_bytes = cleaned->freed_bytes;
  result.failed_image_files = cleaned->failed_files;
  return result;
}

RepositoryResult<HistoryItemDeletion> delete_history_item(ClipboardRepository& repository, std::int64_t id) {
  // Declared before the guard, and locals are destroyed in reverse order, so this object goes only
  // after the guard has gone. Keep that order here and in the other delete functions.
  const storage::SweepAfterDeletion sweep(repository);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // The name has to be read before the delete, since afterwards the row that held it is gone. The
  // kind filter leaves the list empty for items that are not images.
  auto names =
      query_texts(connection, "SELECT image_file_name FROM clipboard_items WHERE id = ?1 AND item_kind = 'image'", id);
  if (!names) return std::unexpected(std::move(names.error()));
  auto deleted = execute_counting(connection, "DELETE FROM clipboard_items WHERE id = ?1", id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // An unknown id is not an error; the answer simply has deleted set to false.
  if (*deleted == 0) return HistoryItemDeletion{};
  if (names->empty()) return HistoryItemDeletion{.deleted = true};
  auto cleaned = images::delete_unreferenced_item_images(connection, repository.images_dir(), *names);
  // Set both when the clean-up could not run at all and when it ran but some file could not be
  // removed. The row counts as deleted either way.
  return HistoryItemDeletion{.deleted = true, .image_cleanup_failed = !cleaned || cleaned->failed_files > 0};
}

RepositoryResult<HistoryDeleteResult> delete_history_items_by_ids(ClipboardRepository& repository,
                                                                  const std::vector<std::int64_t>& ids) {
  const storage::SweepAfterDeletion sweep(repository);
  std::vector<std::int64_t> kept;
  std::unordered_set<std::int64_t> seen;
  for (const std::int64_t id : ids) {
    // Drops ids that are zero or negative and repeats, keeping first-seen order: 5, 0, 5, -2, 7
    // becomes 5, 7.
    if (id > 0 && seen.insert(id).second) kept.push_back(id);
  }
  // Nothing usable was asked for, so this returns without taking the lock or opening a
  // transaction.
  if (kept.empty()) return HistoryDeleteResult{};

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  std::vector<std::string> candidates;
  // All names are gathered before the first delete, under the same guard that covers the
  // transaction below. Ids that are unknown or not images add no name.
  for (const std::int64_t id : kept) {
    auto names = query_texts(connection,
                             "SELECT image_file_name FROM clipboard_items WHERE id = ?1 AND item_kind = 'image' "
                             "AND image_file_name IS NOT NULL",
                             id);
    if (!names) return std::unexpected(std::move(names.error()));
    candidates.insert(candidates.end(), names->begin(), names->end());
  }

  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  std::uint64_t total = 0;
  {
    // Prepared once and bound again for each id. The enclosing block ends the statement's life
    // before the purge and the commit.
    auto statement = connection.prepare("DELETE FROM clipboard_items WHERE id = ?1");
    if (!statement) return storage::database_failure(std::move(statement.error()));
    for (const std::int64_t id : kept) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the bind on every round.
      statement->reset();
      if (auto bound = statement->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
      if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
      // The change count covers only the latest statement, so it is added up right after each run;
      // an id without a row adds 0. The floor at 0 keeps a negative count from becoming a huge
      // unsigned number.
      total += static_cast<std::uint64_t>(std::max<std::int64_t>(connection.changes(), 0));
    }
  }
  if (total > 0) {
    if (auto purged = run_orphan_purge(connection); !purged) return std::unexpected(std::move(purged.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  if (total == 0) return HistoryDeleteResult{};
  return finish_history_deletion(connection, repository.images_dir(), total, candidates);
}

RepositoryResult<HistoryDeleteResult> delete_all_history_items(ClipboardRepository& repository) {
  const storage::SweepAfterDeletion sweep(repository);
  // Candidates come from the image directory and not from the rows, so files that no row names are
  // cleaned up too. Listing first also means that a listing error returns before any row is
  // touched.
  auto listed = images::list_managed_image_files(repository.images_dir());
  if (!listed) return std::unexpected(std::move(listed.error()));

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  auto deleted = execute_counting(connection, "DELETE FROM clipboard_items");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // Runs even when no clipboard row was deleted, unlike the orphan purge of the other bulk
  // deletes, and inside the same transaction as the delete.
  if (auto wiped = run_full_wipe(connection); !wiped) return std::unexpected(std::move(wiped.error()));
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  // Every row is gone, yet the names are checked against the table again
  // after the commit: only a name no row holds may lose its file.
  return finish_history_deletion(connection, repository.images_dir(), *deleted, *listed);
}

RepositoryResult<HistoryDeleteResult> delete_text_history_items(ClipboardRepository& repository) {
  const storage::SweepAfterDeletion sweep(repository);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // Covers both text kinds in one statement. No file names are collected, so the image counts of
  // the answer stay 0.
  auto deleted = delete_in_transaction(**guard, "DELETE FROM clipboard_items WHERE item_kind IN ('text', 'rich_text')");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return HistoryDeleteResult{.deleted_items = *deleted};
}

RepositoryResult<HistoryDeleteResult> delete_image_history_items(ClipboardRepository& repository) {
  const storage::SweepAfterDeletion sweep(repository);
  std::vector<std::string> candidates;
  {
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto names = query_texts(**guard,
                             "SELECT image_file_name FROM clipboard_items WHERE item_kind = ?1 "
                             "AND image_file_name IS NOT NULL",
                             "image");
    if (!names) return std::unexpected(std::move(names.error()));
    candidates = std::move(*names);
  }
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto deleted = delete_in_transaction(**guard, "DELETE FROM clipboard_items WHERE item_kind = ?1", "image");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return finish_history_deletion(**guard, repository.images_dir(), *deleted, candidates);
}

RepositoryResult<HistoryDeleteResult> delete_history_since(ClipboardRepository& repository, std::uint32_t minutes) {
  const storage::SweepAfterDeletion sweep(repository);
  // Computed once, so the name query and the delete select by the same instant. Two clock readings
  // could let a row be deleted without its file name being collected, or the reverse.
  const std::string cutoff = recent_history_cutoff(repository.clock(), minutes);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  auto candidates = query_texts(connection,
                                "SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image' "
                                "AND image_file_name IS NOT NULL AND last_copied_at >= ?1",
                                cutoff);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // The bound is inclusive: an item copied exactly at the cutoff is deleted. The column is
  // compared with the formatted cutoff string, so stored timestamps must keep a format that sorts
  // like it.
  auto deleted = delete_in_transaction(connection, "DELETE FROM clipboard_items WHERE last_copied_at >= ?1", cutoff);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // With no row deleted there is no file to release, so the clean-up is skipped.
  if (*deleted == 0) return HistoryDeleteResult{};
  return finish_history_deletion(connection, repository.images_dir(), *deleted, *candidates);
}

RepositoryResult<RecentHistoryDeletePreview> count_recent_history(ClipboardRepository& repository,
                                                                  std::uint32_t minutes) {
  // Uses the same cutoff rule and the same inclusive comparison as delete_history_since; change
  // them together or the preview stops describing what the delete removes.
  RecentHistoryDeletePreview preview{.cutoff = recent_history_cutoff(repository.clock(), minutes)};
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // SUM over no rows is NULL in SQL, hence the COALESCE to 0. The pinned count overlaps the kinds:
  // one pinned text item adds 1 to the total, to text and to pinned.
  auto statement = (*guard)->prepare(
      "SELECT COUNT(*), "
      "COALESCE(SUM(CASE WHEN item_kind = 'text' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN item_kind = 'rich_text' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN item_kind = 'image' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN item_kind = 'file' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN pinned_at IS NOT NULL THEN 1 ELSE 0 END), 0) "
      "FROM clipboard_items WHERE last_copied_at >= ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, preview.cutoff); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  // An aggregate without GROUP BY yields one row even for an empty table, so this is only a
  // fallback, answering zero counts with the cutoff.
  if (!*row) return preview;
  // The order must match the SELECT columns, since values are assigned by position. A new count
  // needs a column, an entry here and a higher loop bound.
  std::uint64_t* fields[] = {&preview.target_items, &preview.text_items, &preview.rich_text_items,
                             &preview.image_items,  &preview.file_items, &preview.pinned_items};
  // A count that is not positive is stored as 0, so the conversion to unsigned cannot wrap.
  for (int column = 0; column < 6; ++column) {
    auto value = statement->get_int64(column);
    if (!value) return storage::database_failure(std::move(value.error()));
    *fields[column] = *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
  }
  return preview;
}

RepositoryResult<std::uint64_t> count_history_items(Connection& connection, std::string_view kind) {
  return query_count(connection, "SELECT COUNT(*) FROM clipboard_items WHERE item_kind = ?1", kind);
}

core::Expected<HistoryDeleteResult, std::string> delete_all_history(ClipboardRepository& repository) {
  // A string literal cannot be called, so it selects the answer_or overload that takes a fixed
  // message; the store error's detail is dropped here.
  return answer_or(delete_all_history_items(repository), "履歴を削除できませんでした");
}

core::Expected<HistoryDeleteResult, std::string> delete_text_history(ClipboardRepository& repository) {
  return answer_or(delete_text_history_items(repository), "テキスト履歴を削除できませんでした");
}

core::Expected<HistoryDeleteResult, std::string> delete_image_history(ClipboardRepository& repository) {
  return answer_or(delete_image_history_items(repository), "画像履歴を削除できませんでした");
}

core::Expected<HistoryDeleteResult, std::string> delete_history_items(ClipboardRepository& repository,
                                                                     const std::vector<std::int64_t>& ids) {
  return answer_or(delete_history_items_by_ids(repository, ids), "選択した履歴を削除できませんでした");
}

core::Expected<HistoryDeleteResult, std::string> delete_recent_history(ClipboardRepository& repository,
                                                                      std::uint32_t minutes) {
  return answer_or(delete_history_since(repository, minutes), "直近履歴を削除できませんでした");
}

core::Expected<RecentHistoryDeletePreview, std::string> preview_recent_history_delete(ClipboardRepository& repository,
                                                                                     std::uint32_t minutes) {
  // The message speaks of checking the targets, not of deleting, because this command only reads.
  return answer_or(count_recent_history(repository, minutes), "直近履歴の削除対象を確認できませんでした");
}

}  // namespace marlovent::history
