/*
 * Maps a store error to the fixed Japanese message, with NotFound alone getting its own wording.
 */
#include "history/boards.h"

namespace marlovent::history {

std::string collection_error_message(const storage::ClipboardRepositoryError& error) {
  if (error.kind() == storage::ClipboardRepositoryError::Kind::NotFound) {
    return "コレクション項目が見つかりませんでした";
  }
  return "コレクションを処理できませんでした";
}

}  // namespace marlovent::history
