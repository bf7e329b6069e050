#pragma once

// Finding and removing stored items whose text looks like a secret. The
// detector runs on every text, rich-text and file item whatever the privacy
// settings say; image items are never candidates.

#include <cstdint>
#include "core/expected.h"
#include <string>
#include <vector>

#include "core/json.h"
#include "history/delete_history.h"
#include "history/item_records.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::history {

struct SecretLikeHistoryItem {
  std::int64_t id = 0;
  history::ClipboardItemKind item_kind = history::ClipboardItemKind::text;
  std::string last_copied_at;
  std::string masked_preview;
  std::string reason;
};

constexpr auto describe(const SecretLikeHistoryItem*) {
  return core::record(
      "SecretLikeHistoryItem",
      core::field("id", &SecretLikeHistoryItem::id),
      core::field("itemKind", &SecretLikeHistoryItem::item_kind),
      core::field("lastCopiedAt", &SecretLikeHistoryItem::last_copied_at),
      core::field("maskedPreview", &SecretLikeHistoryItem::masked_preview),
      core::field("reason", &SecretLikeHistoryItem::reason));
}
core::Json to_json_value(const SecretLikeHistoryItem& item);

struct RecentSecretLikeItem {
  std::int64_t id = 0;
  history::ClipboardItemKind item_kind = history::ClipboardItemKind::text;
  bool pinned = false;
  std::string content;
};

// Every flagged item, newest copy first, under one hold of the store's mutex.
storage::RepositoryResult<std::vector<SecretLikeHistoryItem>> scan_secret_like_history(
    storage::ClipboardRepository& repository);
// The flagged items last copied at or after `cutoff`; the caller holds the lock.
storage::RepositoryResult<std::vector<RecentSecretLikeItem>> list_recent_secret_like_items(
    storage::Connection& connection, std::string_view cutoff);
storage::RepositoryResult<history::RecentHistoryDeletePreview> preview_recent_secret_like_delete(
    storage::ClipboardRepository& repository, std::uint32_t minutes);
// Lists under the lock, releases it, then deletes through the store's own
// delete of items by id (pinned ones included).
storage::RepositoryResult<history::HistoryDeleteResult> delete_recent_secret_like_items(
    storage::ClipboardRepository& repository, std::uint32_t minutes);

// Command bodies: the value, or the command's one fixed message.
core::Expected<std::vector<SecretLikeHistoryItem>, std::string> list_secret_like_history_items(
    storage::ClipboardRepository& repository);
core::Expected<history::RecentHistoryDeletePreview, std::string> preview_recent_secret_like_history_delete(
    storage::ClipboardRepository& repository, std::uint32_t minutes);
core::Expected<history::HistoryDeleteResult, std::string> delete_recent_secret_like_history(
    storage::ClipboardRepository& repository, std::uint32_t minutes);

}  // namespace marlovent::history
