#pragma once

// Small readers for tests that look at a database file from the outside.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"

namespace marlovent::test_support {

// A connection of its own to the file, as another process would have one.
// It waits for a lock as the program's own connections do: the store's
// background drift check may still hold its read when a test writes.
inline storage::Connection open_raw(const std::filesystem::path& path) {
  auto connection = storage::open_database_file(path);
  if (!connection) {
    ADD_FAILURE() << "cannot open " << path << ": " << connection.error().describe();
    return std::move(*storage::Connection::open_memory());
  }
  if (auto waits = connection->exec("PRAGMA busy_timeout = 3000;"); !waits) {
    ADD_FAILURE() << "cannot set the busy time-out: " << waits.error().describe();
  }
  return std::move(*connection);
}

inline void exec_or_fail(storage::Connection& connection, std::string_view sql) {
  auto ran = connection.exec(sql);
  ASSERT_TRUE(ran.has_value()) << ran.error().describe() << "\n" << sql;
}

// Every row of a query, its columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> rows(storage::Connection& connection, std::string_view sql) {
  std::vector<std::string> out;
  auto statement = connection.prepare(sql);
  if (!statement) {
    ADD_FAILURE() << statement.error().describe() << "\n" << sql;
    return out;
  }
  for (;;) {
    auto row = statement->step();
    if (!row) {
      ADD_FAILURE() << row.error().describe() << "\n" << sql;
      return out;
    }
    if (!*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += "|";
      line += statement->column_is_null(i) ? std::string("NULL") : statement->column_text(i);
    }
    out.push_back(std::move(line));
  }
  return out;
}

inline std::int64_t scalar(storage::Connection& connection, std::string_view sql) {
  auto value = connection.query_int64(sql);
  if (!value) {
    ADD_FAILURE() << value.error().describe() << "\n" << sql;
    return -1;
  }
  return *value;
}

// The schema as sqlite_master describes it, in a stable order.
inline std::vector<std::string> schema_snapshot(storage::Connection& connection) {
  return rows(connection, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
}

}  // namespace marlovent::test_support
