#pragma once

#include <string>

#include "storage/clipboard_repository_error.h"

namespace marlovent::history {

inline constexpr const char* kHistoryDiskFullMessage =
    "ディスクの空きがないため、クリップボード履歴を読み書きできませんでした";

// "履歴が見つかりませんでした" for NotFound, kHistoryDiskFullMessage where the
// disk had no room, "クリップボード履歴を読み込めませんでした" for every other
// error.
std::string history_error_message(const storage::ClipboardRepositoryError& error);

}  // namespace marlovent::history
