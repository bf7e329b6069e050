#pragma once

// The small results the history item commands answer, and the store's own
// body of the pin command.

#include <cstdint>
#include "core/expected.h"
#include <string>

#include "core/json.h"
#include "core/record_fields.h"
#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// Whether a text given to be saved was stored (false: the save rules
// ignored it).
struct SaveResult {
  bool saved = false;
};
constexpr auto describe(const SaveResult*) {
  return core::record("SaveResult",
                      core::field("saved", &SaveResult::saved));
}
core::Json to_json_value(const SaveResult& result);

// The item was deleted, but removing its image files failed.
struct DeleteClipboardItemResult {
  bool image_file_cleanup_failed = false;
};

constexpr auto describe(const DeleteClipboardItemResult*) {
  return core::record(
      "DeleteClipboardItemResult",
      core::field("imageFileCleanupFailed", &DeleteClipboardItemResult::image_file_cleanup_failed));
}
core::Json to_json_value(const DeleteClipboardItemResult& result);

// The refreshed item, "履歴が見つかりませんでした" when no item has the id,
// "履歴を更新できませんでした" for any store error.
core::Expected<HistoryItem, std::string> toggle_clipboard_item_pin(storage::ClipboardRepository& repository,
                                                                  std::int64_t id);

}  // namespace marlovent::history
