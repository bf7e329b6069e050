/*
 * Asks SQLite how it would run a statement and logs the answer as one event. The statement is
 * prepared separately behind EXPLAIN QUERY PLAN, so the query itself is not run here. Its
 * parameters are bound first, and the plan rows are then read and joined.
 */
#include "search/query_plan.h"

#include <sqlite3.h>

#include "core/perf_log.h"
#include "search/sql_params.h"

namespace marlovent::search {

std::vector<std::string> query_plan_rows(storage::Statement& plan) {
  std::vector<std::string> rows;
  for (;;) {
    auto row = plan.step();
    if (!row || !*row) break;
    // EXPLAIN QUERY PLAN returns id, parent, an unused column and detail, so the readable text is
    // column 3.
    auto detail = plan.get_text(3);
    if (detail) rows.push_back(std::move(*detail));
  }
  return rows;
}

void sqlite_query_plan(storage::Connection& connection, std::string_view operation, std::string_view sql,
                       const std::vector<history::SqlValue>& params) {
  // The log switch first: the explain switch is read only once logging is on.
  if (!core::perf_enabled() || !core::perf_explain_enabled()) return;
  auto plan = connection.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  if (!plan) return;
  if (sqlite3_bind_parameter_count(plan->handle()) != static_cast<int>(params.size())) return;
  if (!bind_sql_values(*plan, params)) return;
  std::string joined;
  for (const auto& row : query_plan_rows(*plan)) {
    if (!joined.empty()) joined += "|";
    joined += row;
  }
  core::log_perf_event("sqlite_query_plan", 0.0, {{"operation", std::string(operation)}, {"plan", joined}});
}

}  // namespace marlovent::search
