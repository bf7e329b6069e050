#pragma once

// Small statement runners shared by the maintenance and board operations:
// each prepares one statement, binds the values to ?1, ?2, ... and maps
// every SQLite failure to the store's Database error. The caller holds the
// store's mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/clipboard_repository.h"

namespace marlovent::history {

// Runs a changing statement; the number of rows it changed.
template <class... Args>
storage::RepositoryResult<std::uint64_t> execute_counting(storage::Connection& connection, std::string_view sql,
                                                          const Args&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  const std::int64_t changed = connection.changes();
  return changed > 0 ? static_cast<std::uint64_t>(changed) : 0;
}

// The first column of every row as text (NULL rows skipped).
template <class... Args>
storage::RepositoryResult<std::vector<std::string>> query_texts(storage::Connection& connection, std::string_view sql,
                                                                const Args&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return storage::database_failure(std::move(bound.error()));
  std::vector<std::string> out;
  for (;;) {
    auto row = statement->step();
    if (!row) return storage::database_failure(std::move(row.error()));
    if (!*row) return out;
    auto text = statement->get_optional_text(0);
    if (!text) return storage::database_failure(std::move(text.error()));
    if (*text) out.push_back(std::move(**text));
  }
}

// The first column of the first row as an integer; a negative value, a
// NULL or no row read as 0.
template <class... Args>
storage::RepositoryResult<std::uint64_t> query_count(storage::Connection& connection, std::string_view sql,
                                                     const Args&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return 0;
  auto value = statement->get_optional_int64(0);
  if (!value) return storage::database_failure(std::move(value.error()));
  return value->value_or(0) > 0 ? static_cast<std::uint64_t>(**value) : 0;
}

// "SELECT EXISTS(...)"-style queries: whether the first column is non-zero.
template <class... Args>
storage::RepositoryResult<bool> query_exists(storage::Connection& connection, std::string_view sql,
                                             const Args&... values) {
  auto count = query_count(connection, sql, values...);
  if (!count) return std::unexpected(std::move(count.error()));
  return *count > 0;
}

// Byte and file sums of the clean-ups stop at the top instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Reads the columns of one row into their fields in turn; after the first
// column that does not convert, nothing more is read and failure() says why.
class RowReader {
 public:
  template <class T, class Field>
  RowReader& take(storage::SqliteResult<T>&& value, Field& field) {
    if (failure_) return *this;
    if (!value) {
      failure_ = std::move(value.error());
    } else {
      field = std::move(*value);
    }
    return *this;
  }
  std::optional<storage::SqliteError>& failure() { return failure_; }

 private:
  std::optional<storage::SqliteError> failure_;
};

}  // namespace marlovent::history
