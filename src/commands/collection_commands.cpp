/*
 * Binds the board and collection item functions of the history code to command names, with no
 * logic in between. Each row hands a function's address to make_command, which obtains the
 * repository, decodes the page's arguments and passes them on by position. The function's result
 * then becomes the reply.
 */
#include "commands/command_table.h"
#include "history/boards.h"
#include "history/collection_items.h"
#include "history/save_to_board.h"
#include "storage/clipboard_repository.h"

namespace marlovent::commands {

void add_collection_commands(std::vector<CommandBinding>& table) {
  using storage::ClipboardRepository;
  // One spec serves all rows; make_command takes it by value, so each row keeps its own copy.
  const auto repository = service<ClipboardRepository>("repository");
  // Every failure of these bodies that escapes as an exception answers the
  // generic collection text, like any store failure would.
  const std::string failed = "コレクションを処理できませんでした";

  table.push_back(make_command("create_collection_board", failed, &history::create_collection_board, repository,
                               arg<std::string>("name")));
  table.push_back(make_command("rename_collection_board", failed, &history::rename_collection_board, repository,
                               arg<std::int64_t>("id"), arg<std::string>("name")));
  table.push_back(make_command("move_collection_board", failed, &history::move_collection_board, repository,
                               arg<std::int64_t>("id"), arg<std::string>("direction")));
  table.push_back(make_command("list_collection_boards", failed, &history::list_collection_boards, repository));
  table.push_back(make_command("delete_collection_board", failed, &history::delete_collection_board, repository,
                               arg<std::int64_t>("id")));

  // A call without boardId reaches the function as nullopt, while one without query is refused.
  table.push_back(make_command("list_collection_items", failed, &history::list_collection_items, repository,
                               arg<std::optional<std::int64_t>>("boardId"), arg<std::string>("query")));
  // Arguments are obtained left to right and the first failure answers: with boardId and tags both
  // absent, only boardId is reported.
  table.push_back(make_command("update_collection_item_metadata", failed, &history::update_collection_item_metadata,
                               repository, arg<std::int64_t>("id"), arg<std::int64_t>("boardId"),
                               arg<std::string>("title"), arg<std::string>("note"),
                               arg<std::vector<std::string>>("tags")));
  table.push_back(make_command("delete_collection_item", failed, &history::delete_collection_item, repository,
                               arg<std::int64_t>("id")));
  // title and note are both strings, so swapping them here would still compile.
  table.push_back(make_command("save_history_item_to_collection", failed, &history::save_history_item_to_collection,
                               repository, arg<std::int64_t>("historyItemId"), arg<std::int64_t>("boardId"),
                               arg<std::string>("title"), arg<std::string>("note"),
                               arg<std::vector<std::string>>("tags")));
}

}  // namespace marlovent::commands
