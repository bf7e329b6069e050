#include "history/messages.h"

namespace marlovent::history {

std::string history_error_message(const storage::ClipboardRepositoryError& error) {
  if (error.kind() == storage::ClipboardRepositoryError::Kind::NotFound) return "履歴が見つかりませんでした";
  return "クリップボード履歴を読み込めませんでした";
}

}  // namespace marlovent::history
