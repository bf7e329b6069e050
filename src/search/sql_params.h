#pragma once

#include <vector>

#include "history/item_reader.h"
#include "storage/sqlite.h"

namespace marlovent::search {

// Binds the values to ?1, ?2, ... in order; stops at the first failure.
storage::SqliteResult<void> bind_sql_values(storage::Statement& statement, const std::vector<history::SqlValue>& values);

}  // namespace marlovent::search
