#pragma once

// Collection boards: named, ordered groups of saved items, apart from the
// history and its retention limit. Every operation holds the store's mutex
// from its first statement to its last.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_fields.h"
#include "history/delete_result.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

inline constexpr std::size_t BOARD_NAME_MAX_CHARS = 40;
inline constexpr std::int64_t BOARD_LIST_LIMIT = 80;
inline constexpr std::int64_t BOARD_SORT_STEP = 1000;

struct CollectionBoard {
  std::int64_t id = 0;
  std::string name;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  std::int64_t item_count = 0;
  friend bool operator==(const CollectionBoard&, const CollectionBoard&) = default;
};
constexpr auto describe(const CollectionBoard*) {
  return core::record("CollectionBoard",
                      core::field("id", &CollectionBoard::id),
                      core::field("name", &CollectionBoard::name),
                      core::field("sortOrder", &CollectionBoard::sort_order),
                      core::field("createdAt", &CollectionBoard::created_at),
                      core::field("updatedAt", &CollectionBoard::updated_at),
                      core::field("itemCount", &CollectionBoard::item_count));
}
core::Json to_json_value(const CollectionBoard& board);

enum class BoardMoveDirection { up, down };

// Exactly "up" or "down", byte for byte.
std::optional<BoardMoveDirection> parse_board_move_direction(std::string_view text);

// White space collapsed, cut to 40 characters; none when blank.
std::optional<std::string> normalize_board_name(std::string_view name);

// "コレクション項目が見つかりませんでした" for NotFound, "コレクションを処理できませんでした"
// for every other error.
std::string collection_error_message(const storage::ClipboardRepositoryError& error);

// Inner reads on the locked connection.
storage::RepositoryResult<CollectionBoard> map_board_row(const storage::Statement& row);
storage::RepositoryResult<std::optional<CollectionBoard>> read_board(storage::Connection& connection,
                                                                     std::int64_t board_id);
storage::RepositoryResult<std::vector<CollectionBoard>> query_boards(storage::Connection& connection);

// None when the name is blank. An existing board of the same normalised
// name is touched (updated_at) and returned, never duplicated or moved.
storage::RepositoryResult<std::optional<CollectionBoard>> create_board(storage::ClipboardRepository& repository,
                                                                       std::string_view name);
// None when the name is blank; NotFound when no board has the id; a name
// another board holds is a Database error.
storage::RepositoryResult<std::optional<CollectionBoard>> rename_board(storage::ClipboardRepository& repository,
                                                                       std::int64_t board_id, std::string_view name);
// Swaps the sort order with the neighbour in that direction; the list after.
storage::RepositoryResult<std::vector<CollectionBoard>> move_board(storage::ClipboardRepository& repository,
                                                                   std::int64_t board_id, BoardMoveDirection direction);
// The board and its items go in one transaction; image copies no other
// saved item holds are removed after the commit.
storage::RepositoryResult<bool> delete_board(storage::ClipboardRepository& repository, std::int64_t board_id);
storage::RepositoryResult<std::vector<CollectionBoard>> list_boards(storage::ClipboardRepository& repository);

// Command bodies.
core::Expected<CollectionBoard, std::string> create_collection_board(storage::ClipboardRepository& repository,
                                                                    const std::string& name);
core::Expected<CollectionBoard, std::string> rename_collection_board(storage::ClipboardRepository& repository,
                                                                    std::int64_t id, const std::string& name);
core::Expected<std::vector<CollectionBoard>, std::string> move_collection_board(storage::ClipboardRepository& repository,
                                                                               std::int64_t id,
                                                                               const std::string& direction);
core::Expected<std::vector<CollectionBoard>, std::string> list_collection_boards(
    storage::ClipboardRepository& repository);
core::Expected<DeleteResult, std::string> delete_collection_board(storage::ClipboardRepository& repository,
                                                                 std::int64_t id);

}  // namespace marlovent::history
