/*
 * Binds a list of variant values to a prepared statement by position, choosing the bind call from
 * the type each variant holds.
 */
#include "search/sql_params.h"

#include <type_traits>
#include <variant>

namespace marlovent::search {

storage::SqliteResult<void> bind_sql_values(storage::Statement& statement,
                                            const std::vector<history::SqlValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers its parameters from 1, so values[0] goes to ?1.
    const int index = static_cast<int>(i + 1);
    auto bound = std::visit(
        [&](const auto& v) -> storage::SqliteResult<void> {
          using V = std::decay_t<decltype(v)>;
          // The branch is picked at compile time, because null and blob have bind calls of their
          // own.
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            return statement.bind_null(index);
          } else if constexpr (std::is_same_v<V, std::vector<std::byte>>) {
            return statement.bind_blob(index, v);
          } else {
            return statement.bind(index, v);
          }
        },
        values[i]);
    if (!bound) return bound;
  }
  return {};
}

}  // namespace marlovent::search
