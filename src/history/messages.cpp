#include "history/messages.h"

#include "storage/disk_full.h"

namespace marlovent::history {

std::string history_error_message(const storage::ClipboardRepositoryError& error) {
  if (error.kind() == storage::ClipboardRepositoryError::Kind::NotFound) return "履歴が見つかりませんでした";
  // Not a fault of the history: the user can make room and try again.
  if (storage::is_disk_full(error)) return kHistoryDiskFullMessage;
  return "クリップボード履歴を読み込めませんでした";
}

}  // namespace marlovent::history
