/*
 * Answers the list command: runs the search module's item listing and turns a store error into a
 * message for the user.
 */
#include "history/history_list.h"

#include "history/command_answer.h"
#include "history/messages.h"
#include "search/history_query.h"

namespace marlovent::history {

std::expected<std::vector<HistoryItem>, std::string> list_items(storage::ClipboardRepository& repository) {
  return answer_or(search::list_items(repository), history_error_message);
}

}  // namespace marlovent::history
