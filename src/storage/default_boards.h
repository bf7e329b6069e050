#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/clock.h"
#include "storage/clipboard_repository_error.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

struct DefaultBoard {
  std::string_view name;
  std::int64_t sort_order;
};

// The boards every database has, in display order.
std::span<const DefaultBoard> default_boards();

// Inserts each default board whose name is missing, with its sort order and
// the current time as both timestamps. A board that already has the name,
// the user's own included, is left as it is. Stops at the first failure.
RepositoryResult<void> ensure_default_boards(Connection& connection, core::Clock& clock);

}  // namespace marlovent::storage
