#include "storage/default_boards.h"

#include <array>
#include <string>

#include "core/time.h"

namespace marlovent::storage {
namespace {

constexpr std::array<DefaultBoard, 7> kDefaultBoards = {{
    {"Work", 1000},
    {"Development", 2000},
    {"Replies", 3000},
    {"Prompts", 4000},
    {"Links", 5000},
    {"Images", 6000},
    {"General", 7000},
}};

}  // namespace

std::span<const DefaultBoard> default_boards() { return kDefaultBoards; }

namespace {

// True when every default board is there; a read, so the usual open of a
// store takes no write lock for the boards.
RepositoryResult<bool> all_boards_present(Connection& connection) {
  auto find = connection.prepare_cached("SELECT 1 FROM collection_boards WHERE name = ?1");
  if (!find) return database_failure(std::move(find.error()));
  for (const DefaultBoard& board : kDefaultBoards) {
    find->reset();
    if (auto bound = find->bind(1, board.name); !bound) return database_failure(std::move(bound.error()));
    auto row = find->step();
    if (!row) return database_failure(std::move(row.error()));
    if (!*row) return false;
  }
  return true;
}

}  // namespace

RepositoryResult<void> ensure_default_boards(Connection& connection, core::Clock& clock) {
  auto present = all_boards_present(connection);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return {};
  const std::string now = core::now_rfc3339_ms(clock);
  // Only a missing board is inserted: an insert that the name's uniqueness
  // turns away (OR IGNORE, or an upsert) still takes a new id from the
  // table's AUTOINCREMENT sequence, seven at every start for nothing.
  auto insert = connection.prepare(
      "INSERT INTO collection_boards (name, sort_order, created_at, updated_at) "
      "SELECT ?1, ?2, ?3, ?3 WHERE NOT EXISTS (SELECT 1 FROM collection_boards WHERE name = ?1)");
  if (!insert) return database_failure(std::move(insert.error()));
  for (const DefaultBoard& board : kDefaultBoards) {
    insert->reset();
    if (auto bound = insert->bind_all(board.name, board.sort_order, now); !bound) return from_sqlite(std::move(bound));
    if (auto ran = insert->run(); !ran) return from_sqlite(std::move(ran));
  }
  return {};
}

}  // namespace marlovent::storage
