#pragma once

#include <string>

#include "storage/clipboard_repository_error.h"

namespace marlovent::history {

// "履歴が見つかりませんでした" for NotFound, "クリップボード履歴を読み込めませんでした"
// for every other error.
std::string history_error_message(const storage::ClipboardRepositoryError& error);

}  // namespace marlovent::history
