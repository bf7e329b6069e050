#include "storage/statement_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace marlovent::storage {

StatementCache::~StatementCache() {
  for (const Idle& idle : idle_) sqlite3_finalize(idle.statement);
}

StatementCache::Taken StatementCache::take(std::string_view sql) {
  // The newest are the likeliest, and the few dozen entries make a search
  // cheaper than hashing a page statement's text.
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (it->sql == sql) {
      Taken taken{it->statement, std::move(it->sql)};
      idle_.erase(std::next(it).base());
      return taken;
    }
  }
  return Taken{nullptr, std::string(sql)};
}

void StatementCache::give_back(sqlite3_stmt* statement, std::string sql) {
  // A statement stepped but not run to its end holds its read transaction
  // open: every later read on the connection would see that old snapshot,
  // and a schema change would be refused as locked.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  const bool known = std::any_of(idle_.begin(), idle_.end(), [&](const Idle& idle) { return idle.sql == sql; });
  if (known || capacity_ == 0) {
    sqlite3_finalize(statement);
    return;
  }
  idle_.push_back(Idle{std::move(sql), statement});
  if (idle_.size() > capacity_) {
    sqlite3_finalize(idle_.front().statement);
    idle_.erase(idle_.begin());
  }
}

}  // namespace marlovent::storage
