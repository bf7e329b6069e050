/*
 * Runs the secret detector over the stored text of history items and lists, counts or deletes the
 * ones it flags. A single query walk feeds both list functions, and the preview and the delete
 * share the time-limited one, so they select by the same rule. Each call reads and tests the rows
 * again, because no verdict is stored. The last three functions wrap the results for commands.
 */
#include "history/secret_like_history.h"

#include "privacy/secret_like.h"
#include "history/command_answer.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

// Owns its strings, so a row handed to the visitor does not depend on the statement moving on. The
// content is the full text, not a masked one.
struct CandidateRow {
  std::int64_t id = 0;
  history::ClipboardItemKind kind = history::ClipboardItemKind::text;
  std::string content;
  std::string last_copied_at;
  bool pinned = false;
};

// The rows the detector looks at, newest copy first; `cutoff` limits them
// to those copied at or after it. The caller holds the lock.
template <class Visit>
storage::RepositoryResult<void> for_each_candidate(storage::Connection& connection,
                                                   const std::optional<std::string>& cutoff, Visit visit) {
  // The text "pinned_at IS NOT NULL" is also the key used to find that column below, so the two
  // must be changed together.
  constexpr std::string_view kCandidateSelect =
      "SELECT id, item_kind, content, last_copied_at, pinned_at IS NOT NULL FROM clipboard_items "
      "WHERE item_kind IN ('text', 'rich_text', 'file')";
  constexpr storage::SelectColumns kCandidate(kCandidateSelect);
  std::string sql(kCandidateSelect);
  // The base select already has a WHERE, so the limit can be added with AND. The comparison is on
  // text, so the cutoff must be written in the same timestamp form as last_copied_at.
  if (cutoff) sql += " AND last_copied_at >= ?1";
  // The id settles ties: of two items copied at the same time with ids 7 and 9, 9 comes first.
  sql += " ORDER BY last_copied_at DESC, id DESC";
  auto statement = connection.prepare(sql);
  if (!statement) return database_failure(std::move(statement.error()));
  if (cutoff) {
    if (auto bound = statement->bind_text(1, *cutoff); !bound) return database_failure(std::move(bound.error()));
  }
  // Rows are handed over as they are read, so a failure can come after some visits. The callers
  // then drop what they have collected and return the error.
  for (;;) {
    auto row = statement->step();
    if (!row) return database_failure(std::move(row.error()));
    if (!*row) return {};
    CandidateRow candidate;
    auto id = statement->get_int64(kCandidate["id"]);
    if (!id) return database_failure(std::move(id.error()));
    auto kind = statement->get_text(kCandidate["item_kind"]);
    if (!kind) return database_failure(std::move(kind.error()));
    auto content = statement->get_text(kCandidate["content"]);
    if (!content) return database_failure(std::move(content.error()));
    auto copied = statement->get_text(kCandidate["last_copied_at"]);
    if (!copied) return database_failure(std::move(copied.error()));
    auto pinned = statement->get_bool(kCandidate["pinned_at IS NOT NULL"]);
    if (!pinned) return database_failure(std::move(pinned.error()));
    candidate.id = *id;
    candidate.kind = history::item_kind_from_db(*kind);
    candidate.content = std::move(*content);
    candidate.last_copied_at = std::move(*copied);
    candidate.pinned = *pinned;
    visit(std::move(candidate));
  }
}

}  // namespace

core::Json to_json_value(const SecretLikeHistoryItem& item) { return core::encode_record(item); }

storage::RepositoryResult<std::vector<SecretLikeHistoryItem>> scan_secret_like_history(
    storage::ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  std::vector<SecretLikeHistoryItem> found;
  // No cutoff is given, so the walk covers the whole history, pinned items included.
  auto walked = for_each_candidate(**guard, std::nullopt, [&](CandidateRow row) {
    auto reason = privacy::detect_secret_like(row.content);
    if (!reason) return;
    // The result carries a masked preview and the detector's reason. The full content is not put
    // into it.
    found.push_back({row.id, row.kind, std::move(row.last_copied_at), privacy::mask_secret_like_preview(row.content),
                     std::move(*reason)});
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return found;
}

// Unlike the full scan, this keeps the unmasked content and the pinned flag, so its result needs
// more care when it is passed on.
storage::RepositoryResult<std::vector<RecentSecretLikeItem>> list_recent_secret_like_items(
    storage::Connection& connection, std::string_view cutoff) {
  std::vector<RecentSecretLikeItem> found;
  auto walked = for_each_candidate(connection, std::string(cutoff), [&](CandidateRow row) {
    if (!privacy::detect_secret_like(row.content)) return;
    found.push_back({row.id, row.kind, row.pinned, std::move(row.content)});
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return found;
}

storage::RepositoryResult<history::RecentHistoryDeletePreview> preview_recent_secret_like_delete(
    storage::ClipboardRepository& repository, std::uint32_t minutes) {
  history::RecentHistoryDeletePreview preview;
  // The cutoff is kept in the preview, so the caller can see which moment the counts start from.
  preview.cutoff = history::recent_history_cutoff(repository.clock(), minutes);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto items = list_recent_secret_like_items(**guard, preview.cutoff);
  if (!items) return std::unexpected(std::move(items.error()));
  // The pinned count overlaps the counts by kind: one pinned rich-text item adds 1 to
  // target_items, to rich_text_items and to pinned_items.
  for (const auto& item : *items) {
    ++preview.target_items;
    if (item.item_kind == history::ClipboardItemKind::text) ++preview.text_items;
    if (item.item_kind == history::ClipboardItemKind::rich_text) ++preview.rich_text_items;
    if (item.item_kind == history::ClipboardItemKind::file) ++preview.file_items;
    if (item.pinned) ++preview.pinned_items;
  }
  return preview;
}

storage::RepositoryResult<history::HistoryDeleteResult> delete_recent_secret_like_items(
    storage::ClipboardRepository& repository, std::uint32_t minutes) {
  const std::string cutoff = history::recent_history_cutoff(repository.clock(), minutes);
  // Declared outside the block because the ids must outlive the guard. The block ends the hold
  // before the delete, which is given the repository and not the locked connection.
  std::vector<std::int64_t> ids;
  {
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto items = list_recent_secret_like_items(**guard, cutoff);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const auto& item : *items) ids.push_back(item.id);
  }
  // The ids are fixed by now, so an item first stored after the listing is not deleted. An empty
  // list is passed on as well.
  return history::delete_history_items_by_ids(repository, ids);
}

core::Expected<std::vector<SecretLikeHistoryItem>, std::string> list_secret_like_history_items(
    storage::ClipboardRepository& repository) {
  return history::answer_or(scan_secret_like_history(repository), "秘密情報らしい履歴を確認できませんでした");
}

core::Expected<history::RecentHistoryDeletePreview, std::string> preview_recent_secret_like_history_delete(
    storage::ClipboardRepository& repository, std::uint32_t minutes) {
  return history::answer_or(preview_recent_secret_like_delete(repository, minutes),
                            "直近の機密情報候補を確認できませんでした");
}

// The window is counted back from the time of this call, not from the cutoff of an earlier
// preview, so the two can cover slightly different items.
core::Expected<history::HistoryDeleteResult, std::string> delete_recent_secret_like_history(
    storage::ClipboardRepository& repository, std::uint32_t minutes) {
  return history::answer_or(delete_recent_secret_like_items(repository, minutes),
                            "直近の機密情報候補を削除できませんでした");
}

}  // namespace marlovent::history
