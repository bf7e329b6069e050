/*
 * Runs the plain list query and answers with its items, or with the history message text for the
 * repository's error.
 */
#include "search/history_list.h"

#include "history/command_answer.h"
#include "history/messages.h"
#include "search/history_query.h"

namespace marlovent::search {

core::Expected<std::vector<history::HistoryItem>, std::string> list_history_items(storage::ClipboardRepository& repository) {
  return history::answer_or(list_items(repository), history::history_error_message);
}

}  // namespace marlovent::search
