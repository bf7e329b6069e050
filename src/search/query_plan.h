#pragma once

// Query-plan diagnostics: with both timing switches on, each history
// listing and lexical search first logs SQLite's plan for its statement.

#include <string>
#include <string_view>
#include <vector>

#include "history/item_reader.h"
#include "storage/sqlite.h"

namespace marlovent::search {

// Logs "sqlite_query_plan" with the caller's operation and the plan's detail
// texts joined with "|". Costs two flag reads when the switches are off and
// never fails: a plan that cannot be prepared or bound is dropped.
void sqlite_query_plan(storage::Connection& connection, std::string_view operation, std::string_view sql,
                       const std::vector<history::SqlValue>& params);

// The detail column of each plan row, in order; rows whose detail is not
// text are skipped, and a failing step ends the list.
std::vector<std::string> query_plan_rows(storage::Statement& plan);

}  // namespace marlovent::search
