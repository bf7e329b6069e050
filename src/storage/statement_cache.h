#pragma once

// The idle compiled statements of one connection, by their SQL text, for
// Connection::prepare_cached. A statement is taken out while in use, so two
// users of the same text never share one; it comes back reset with its
// bindings cleared, so it holds no read transaction open and carries no value
// to its next use. The oldest idle one is finalized once more than
// `capacity` are idle, so statements built with varying text (id lists) only
// churn it. SQLite compiles a statement again by itself when the schema
// changes under it.
//
// Like its connection, it is used by one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace marlovent::storage {

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  // Finalizes every idle statement.
  ~StatementCache();

  struct Taken {
    sqlite3_stmt* statement = nullptr;  // null: none of that text is idle
    std::string sql;
  };
  // Takes the idle statement compiled from exactly `sql` out of the cache.
  Taken take(std::string_view sql);
  // Resets `statement`, clears its bindings and keeps it idle under `sql`;
  // finalizes it instead when one of that text is idle already.
  void give_back(sqlite3_stmt* statement, std::string sql);

  std::size_t idle_count() const { return idle_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Idle {
    std::string sql;
    sqlite3_stmt* statement;
  };
  std::size_t capacity_;
  // Oldest use first.
  std::vector<Idle> idle_;
};

// Idle statements a connection keeps: a search runs about seven distinct
// texts, every other store operation fewer.
inline constexpr std::size_t STATEMENT_CACHE_CAPACITY = 32;

}  // namespace marlovent::storage
