#pragma once

#include "core/expected.h"
#include <string>
#include <vector>

#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::search {

// The history query's plain list (no search, every kind, 200 items, display
// order), or the history error message.
core::Expected<std::vector<history::HistoryItem>, std::string> list_history_items(storage::ClipboardRepository& repository);

}  // namespace marlovent::search
