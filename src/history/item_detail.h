#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// The detail of one item under one hold of the store's mutex; NotFound when
// no item has the id. The file rows' existence is checked again on disk.
storage::RepositoryResult<HistoryItemDetail> get_clipboard_item_detail(storage::ClipboardRepository& repository,
                                                                       std::int64_t id);

// Caller holds the lock.
storage::RepositoryResult<std::vector<HistoryFileItem>> read_item_file_items(storage::Connection& connection,
                                                                             std::int64_t id);
storage::RepositoryResult<std::optional<RichTextSummary>> read_rich_text_summary(storage::Connection& connection,
                                                                                 std::int64_t id);

}  // namespace marlovent::history
