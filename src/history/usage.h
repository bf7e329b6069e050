#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

enum class ItemUsageKind { Paste, Copy, DragPaste };

// Adds one use of the kind at `used_at` (store timestamp text). Database
// when no item has the id.
storage::RepositoryResult<void> record_item_usage(storage::ClipboardRepository& repository, std::int64_t id,
                                                  ItemUsageKind kind, std::string_view used_at);

// Pins an unpinned item at the current time, unpins a pinned one, and
// answers the item read again; none when no item has the id.
storage::RepositoryResult<std::optional<HistoryItem>> toggle_history_item_pin(
    storage::ClipboardRepository& repository, std::int64_t id);

}  // namespace marlovent::history
