/*
 * Creates, renames, reorders, lists and deletes collection boards, in two layers. The inner
 * functions take the repository lock, run SQL on its connection and return repository errors; the
 * *_collection_board(s) functions wrap them and turn errors into messages for the user. Board rows
 * are read through one shared SELECT and map_board_row, so a board carries its item count wherever
 * it is returned. Helpers that take a Connection expect the lock to be held already.
 */
#include "history/boards.h"

#include <fmt/format.h>

#include <limits>

#include "core/time.h"
#include "history/command_answer.h"
#include "history/store_queries.h"
#include "core/text_helpers.h"
#include "images/image_cleanup.h"
#include "storage/select_columns.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepository;
using storage::Connection;
using storage::RepositoryResult;

// The LEFT JOIN keeps boards without items, and COUNT(ci.id) skips the NULL such a board gets, so
// its count is 0. The aggregate needs a GROUP BY from each tail: without one, a search that
// matches nothing would still return a single row of NULLs.
constexpr std::string_view kBoardSelect =
    "SELECT cb.id, cb.name, cb.sort_order, cb.created_at, cb.updated_at, COUNT(ci.id) AS item_count "
    "FROM collection_boards cb LEFT JOIN collection_items ci ON ci.board_id = cb.id";
// map_board_row asks for columns by name through this object, which is built from the query text
// itself, so the two have to be changed in one place only.
constexpr storage::SelectColumns kBoard(kBoardSelect);

// The board query with `tail` (condition, grouping, order, limit) appended.
template <class... Args>
RepositoryResult<std::vector<CollectionBoard>> select_boards(Connection& connection, std::string_view tail,
                                                             const Args&... values) {
  // The tail becomes part of the SQL, so it must come from this code; outside values go through
  // the bound parameters.
  auto statement = connection.prepare(std::string(kBoardSelect) + std::string(tail));
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return storage::database_failure(std::move(bound.error()));
  std::vector<CollectionBoard> boards;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    // A step has three outcomes: an error, false when the rows have run out, and true when a row
    // is ready. No rows at all is a success with an empty list.
    if (!*row) return boards;
    auto board = map_board_row(*statement);
    // The error is passed on unwrapped because map_board_row has already made it a repository
    // error.
    if (!board) return std::unexpected(std::move(board.error()));
    boards.push_back(std::move(*board));
  }
}

template <class... Args>
RepositoryResult<std::optional<CollectionBoard>> select_one_board(Connection& connection, std::string_view tail,
                                                                  const Args&... values) {
  auto boards = select_boards(connection, tail, values...);
  if (!boards) return std::unexpected(std::move(boards.error()));
  // No match is an empty optional, not an error; callers decide whether that means not found.
  if (boards->empty()) return std::optional<CollectionBoard>{};
  return std::optional<CollectionBoard>(std::move(boards->front()));
}

RepositoryResult<std::optional<CollectionBoard>> read_board_by_name(Connection& connection, std::string_view name) {
  return select_one_board(connection, " WHERE cb.name = ?1 GROUP BY cb.id", name);
}

}  // namespace

core::Json to_json_value(const CollectionBoard& board) { return core::encode_record(board); }

std::optional<BoardMoveDirection> parse_board_move_direction(std::string_view text) {
  // The match is exact, so "Up" or an empty text gives no direction.
  if (text == "up") return BoardMoveDirection::up;
  if (text == "down") return BoardMoveDirection::down;
  return std::nullopt;
}

std::optional<std::string> normalize_board_name(std::string_view name) {
  // Names are stored in this form, so "  Work \n notes " and "Work notes" are the same board.
  // White space alone is no name at all.
  std::string collapsed = core::collapse_whitespace(name);
  if (collapsed.empty()) return std::nullopt;
  return core::truncate_chars(collapsed, BOARD_NAME_MAX_CHARS);
}

// The statement must stand on a row of kBoardSelect, with any tail; the columns are looked up in
// that query.
RepositoryResult<CollectionBoard> map_board_row(const storage::Statement& row) {
  CollectionBoard board;
  RowReader reader;
  reader.take(row.get_int64(kBoard["id"]), board.id)
      .take(row.get_text(kBoard["name"]), board.name)
      .take(row.get_int64(kBoard["sort_order"]), board.sort_order)
      .take(row.get_text(kBoard["created_at"]), board.created_at)
      .take(row.get_text(kBoard["updated_at"]), board.updated_at)
      .take(row.get_int64(kBoard["item_count"]), board.item_count);
  if (auto& failure = reader.failure()) return storage::database_failure(std::move(*failure));
  return board;
}

RepositoryResult<std::optional<CollectionBoard>> read_board(Connection& connection, std::int64_t board_id) {
  return select_one_board(connection, " WHERE cb.id = ?1 GROUP BY cb.id", board_id);
}

RepositoryResult<std::vector<CollectionBoard>> query_boards(Connection& connection) {
  // The id settles the order of boards that share a sort_order, so the list comes out the same on
  // each read.
  return select_boards(connection, " GROUP BY cb.id ORDER BY cb.sort_order ASC, cb.id ASC LIMIT ?1", BOARD_LIST_LIMIT);
}

RepositoryResult<std::optional<CollectionBoard>> create_board(ClipboardRepository& repository, std::string_view name) {
  const auto normalized = normalize_board_name(name);
  // An empty optional tells the caller that the name was blank; nothing has been locked or written
  // yet.
  if (!normalized) return std::optional<CollectionBoard>{};
  const std::string now = core::now_rfc3339_ms(repository.clock());
  // The guard is held until the return, so reading the highest sort_order, inserting and reading
  // back happen under a single lock.
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // MAX over an empty table is NULL; COALESCE makes it 0, and the first board gets
  // BOARD_SORT_STEP.
  auto highest = connection.query_int64("SELECT COALESCE(MAX(sort_order), 0) FROM collection_boards");
  if (!highest) return storage::database_failure(std::move(highest.error()));
  // Only a hand-edited table comes near the top of the range; saturate.
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  // Comparing with kTop minus the step avoids the addition itself overflowing, which is undefined
  // for signed integers.
  const std::int64_t sort_order = *highest > kTop - BOARD_SORT_STEP ? kTop : *highest + BOARD_SORT_STEP;
  // Creating a board under a name already in use returns the existing one: its id, sort_order and
  // created_at stay and only updated_at moves. The ON CONFLICT clause needs a unique index on
  // name.
  auto inserted = execute_counting(connection,
                                   "INSERT INTO collection_boards (name, sort_order, created_at, updated_at) "
                                   "VALUES (?1, ?2, ?3, ?4) "
                                   "ON CONFLICT(name) DO UPDATE SET updated_at = excluded.updated_at",
                                   *normalized, sort_order, now, now);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  // Looked up by name because after a conflict the row is an older one, not a newly inserted one.
  return read_board_by_name(connection, *normalized);
}

RepositoryResult<std::optional<CollectionBoard>> rename_board(ClipboardRepository& repository, std::int64_t board_id,
                                                              std::string_view name) {
  const auto normalized = normalize_board_name(name);
  if (!normalized) return std::optional<CollectionBoard>{};
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // Unlike create_board, this has no conflict clause: a name held by another board makes the
  // update fail, and the error is returned.
  auto changed = execute_counting(**guard, "UPDATE collection_boards SET name = ?1, updated_at = ?2 WHERE id = ?3",
                                  *normalized, now, board_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // No row changed means that no board has this id.
  if (*changed == 0) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  return read_board(**guard, board_id);
}

// Trades sort_order values with the nearest board on the chosen side and returns the new list.
// With orders 100, 200 and 300, moving the last one up picks 200, and the two boards swap 200 and
// 300.
RepositoryResult<std::vector<CollectionBoard>> move_board(ClipboardRepository& repository, std::int64_t board_id,
                                                          BoardMoveDirection direction) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  auto board = read_board(connection, board_id);
  if (!board) return std::unexpected(std::move(board.error()));
  if (!*board) return std::unexpected(storage::ClipboardRepositoryError::not_found());
  // Only these fixed words ever reach the statement text.
  const bool up = direction == BoardMoveDirection::up;
  // Going up, the nearest board is the largest sort_order below this one, hence "<" with DESC;
  // going down mirrors that. The id follows the same direction, so ties are broken as in the
  // displayed list.
  const std::string tail =
      fmt::format(" WHERE cb.sort_order {} ?1 GROUP BY cb.id ORDER BY cb.sort_order {}, cb.id {} LIMIT 1",
                  up ? "<" : ">", up ? "DESC" : "ASC", up ? "DESC" : "ASC");
  auto neighbour = select_one_board(connection, tail, (*board)->sort_order);
  if (!neighbour) return std::unexpected(std::move(neighbour.error()));
  // A board already at the end has no neighbour; nothing is written and the list is returned as it
  // is.
  if (*neighbour) {
    // The two updates belong together: if just one took effect, both boards would have the same
    // sort_order.
    auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
    if (!transaction) return storage::database_failure(std::move(transaction.error()));
    constexpr std::string_view set_order = "UPDATE collection_boards SET sort_order = ?1 WHERE id = ?2";
    auto moved = execute_counting(connection, set_order, (*neighbour)->sort_order, (*board)->id);
    if (!moved) return std::unexpected(std::move(moved.error()));
    // Both values come from the rows read before the first update, so the swap needs no temporary
    // value.
    auto swapped = execute_counting(connection, set_order, (*board)->sort_order, (*neighbour)->id);
    if (!swapped) return std::unexpected(std::move(swapped.error()));
    if (auto committed = transaction->commit(); !committed) {
      return storage::database_failure(std::move(committed.error()));
    }
  }
  // Uses the connection at hand, since list_boards would ask for the lock this function still
  // holds.
  return query_boards(connection);
}

RepositoryResult<bool> delete_board(ClipboardRepository& repository, std::int64_t board_id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // The names are collected before the delete, because afterwards the items of this board may no
  // longer be there to ask. Items without an image are left out.
  auto names = query_texts(connection,
                           "SELECT image_file_name FROM collection_items WHERE board_id = ?1 "
                           "AND image_file_name IS NOT NULL",
                           board_id);
  if (!names) return std::unexpected(std::move(names.error()));
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return storage::database_failure(std::move(transaction.error()));
  auto deleted = execute_counting(connection, "DELETE FROM collection_boards WHERE id = ?1", board_id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // Image files are touched only after the commit; if it fails, the items still refer to them.
  if (auto committed = transaction->commit(); !committed) {
    return storage::database_failure(std::move(committed.error()));
  }
  // An unknown id is an ordinary false, and there is nothing to clean up.
  if (*deleted == 0) return false;
  // The board is gone whatever the clean-up meets; a file it leaves is the
  // storage clean-up's to find.
  (void)images::remove_unreferenced_collection_images(connection, repository.collection_images_dir(), *names);
  return true;
}

RepositoryResult<std::vector<CollectionBoard>> list_boards(ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return query_boards(**guard);
}

// Keeps the two kinds of failure apart: a repository error becomes its message through
// collection_error_message, while an empty optional, as a blank name gives, becomes a request to
// enter a name.
core::Expected<CollectionBoard, std::string> create_collection_board(ClipboardRepository& repository,
                                                                    const std::string& name) {
  auto board = answer_or(create_board(repository, name), collection_error_message);
  if (!board) return std::unexpected(std::move(board.error()));
  if (!*board) return std::unexpected(std::string("ボード名を入力してください"));
  return std::move(**board);
}

core::Expected<CollectionBoard, std::string> rename_collection_board(ClipboardRepository& repository, std::int64_t id,
                                                                    const std::string& name) {
  auto board = answer_or(rename_board(repository, id, name), collection_error_message);
  if (!board) return std::unexpected(std::move(board.error()));
  // Blank names alone lead here; an unknown id has already left as an error above.
  if (!*board) return std::unexpected(std::string("ボード名を入力してください"));
  return std::move(**board);
}

core::Expected<std::vector<CollectionBoard>, std::string> move_collection_board(ClipboardRepository& repository,
                                                                               std::int64_t id,
                                                                               const std::string& direction) {
  // The direction is checked before the repository is used, so a wrong word never takes the lock.
  const auto parsed = parse_board_move_direction(direction);
  if (!parsed) return std::unexpected(std::string("移動方向が正しくありません"));
  return answer_or(move_board(repository, id, *parsed), collection_error_message);
}

core::Expected<std::vector<CollectionBoard>, std::string> list_collection_boards(ClipboardRepository& repository) {
  return answer_or(list_boards(repository), collection_error_message);
}

core::Expected<DeleteResult, std::string> delete_collection_board(ClipboardRepository& repository, std::int64_t id) {
  auto deleted = answer_or(delete_board(repository, id), collection_error_message);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // Deleting a board that does not exist succeeds with deleted set to false, whereas renaming or
  // moving one is an error.
  return DeleteResult{.deleted = *deleted};
}

}  // namespace marlovent::history
