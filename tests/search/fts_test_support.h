#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "storage/db_test_support.h"
#include "storage/schema_statements.h"
#include "storage/sqlite.h"

namespace marlovent::test_support {

// Adds `count` history items of one kind in one transaction; contents are
// "<prefix> <n>", unique per prefix.
inline void add_items(storage::Connection& db, std::int64_t count, std::string_view kind, std::string_view prefix,
                      std::optional<std::string_view> ocr_text = std::nullopt) {
  auto transaction = storage::Transaction::begin(db);
  ASSERT_TRUE(transaction.has_value());
  auto insert = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, ocr_text, created_at, last_copied_at) "
      "VALUES (?1, ?2, ?3, ?4, 't', 't')");
  ASSERT_TRUE(insert.has_value()) << insert.error().describe();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string content = fmt::format("{} {}", prefix, i);
    insert->reset();
    ASSERT_TRUE(insert->bind_all(content, fmt::format("{}:{}", kind, content), kind, ocr_text));
    auto ran = insert->run();
    ASSERT_TRUE(ran.has_value()) << ran.error().describe();
  }
  ASSERT_TRUE(transaction->commit());
}

// A database file holding only the history table, as before the index existed.
inline storage::Connection history_without_index(const std::filesystem::path& path) {
  storage::Connection db = open_raw(path);
  exec_or_fail(db, storage::base_schema_sql());
  return db;
}

// What the index should hold: every searchable item with its indexed text.
inline std::vector<std::string> expected_index(storage::Connection& db) {
  return rows(db,
              "SELECT id, CASE WHEN item_kind = 'image' THEN ocr_text ELSE content END FROM clipboard_items "
              "WHERE item_kind IN ('text', 'rich_text', 'file') OR (item_kind = 'image' AND COALESCE(ocr_text, '') <> '') "
              "ORDER BY id");
}

inline std::vector<std::string> index_rows(storage::Connection& db) {
  return rows(db, "SELECT rowid, content FROM clipboard_search_fts ORDER BY rowid");
}

}  // namespace marlovent::test_support
