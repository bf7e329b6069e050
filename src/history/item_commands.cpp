/*
 * Encodes two command results as JSON through their record descriptions, and flattens the pin
 * toggle's nested answer into an item or a message.
 */
#include "history/item_commands.h"

#include "history/usage.h"

namespace marlovent::history {

core::Json to_json_value(const SaveResult& result) { return core::encode_record(result); }

core::Json to_json_value(const DeleteClipboardItemResult& result) { return core::encode_record(result); }

core::Expected<HistoryItem, std::string> toggle_clipboard_item_pin(storage::ClipboardRepository& repository,
                                                                  std::int64_t id) {
  auto item = toggle_history_item_pin(repository, id);
  if (!item) return std::unexpected(std::string("履歴を更新できませんでした"));
  // The toggle worked but found no item; a store error was already answered above.
  if (!*item) return std::unexpected(std::string("履歴が見つかりませんでした"));
  return std::move(**item);
}

}  // namespace marlovent::history
