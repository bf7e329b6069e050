#pragma once

// A history store over a real database file in a private temporary folder,
// on a virtual clock, with small writers for the rows and settings a test
// starts from.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "ai/analysis_rows.h"
#include "search/embedding_rows.h"
#include "core/clock.h"
#include "core/time.h"
#include "storage/clipboard_repository.h"
#include "storage/db_test_support.h"
#include "support/temp_dir.h"

namespace marlovent::test_support {

class StoreTest : public ::testing::Test {
 public:
  static void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 protected:
  StoreTest() : clock_(1'767'225'600'000) {  // 2026-01-01T00:00:00.000Z
    auto opened = storage::open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
    // As setup opens it: the local AI's rows and the embeddings go with
    // their items.
    if (opened) {
      EXPECT_TRUE(ai::add_analysis_item_rows(*opened).has_value());
      EXPECT_TRUE(search::add_embedding_item_rows(*opened).has_value());
    }
    if (!opened) {
      ADD_FAILURE() << opened.error().debug_string();
      std::abort();
    }
    repository_.emplace(std::move(*opened));
  }

  storage::ClipboardRepository& repo() { return *repository_; }
  storage::Connection& db() { return raw_; }
  const std::filesystem::path& images_dir() { return repository_->images_dir(); }

  void set_setting(std::string_view key, std::string_view value) {
    auto statement = raw_.prepare(
        "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, '2026-01-01T00:00:00.000Z') "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind_all(key, value).has_value());
    ASSERT_TRUE(statement->run().has_value());
  }

  // One clipboard_items row; the id it got.
  std::int64_t insert_item(std::string_view kind, std::string_view content, std::string_view last_copied_at,
                           std::optional<std::string> pinned_at = std::nullopt,
                           std::optional<std::string> image_file_name = std::nullopt) {
    auto statement = raw_.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, created_at, "
        "last_copied_at, pinned_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6)");
    EXPECT_TRUE(statement.has_value());
    const std::string hash = std::string(kind) + ":" + std::string(content) + ":" + std::to_string(++serial_);
    EXPECT_TRUE(statement->bind_all(content, hash, kind, image_file_name, last_copied_at, pinned_at).has_value());
    EXPECT_TRUE(statement->run().has_value());
    return raw_.last_insert_rowid();
  }

  std::int64_t count(std::string_view sql) { return scalar(raw_, sql); }
  std::vector<std::string> query(std::string_view sql) { return rows(raw_, sql); }

  // Marks the store's mutex poisoned, as an operation unwinding with an
  // exception while holding it would.
  void poison_store() {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    guard->poison();
  }

  TempDir dir_;
  core::VirtualClock clock_;
  std::optional<storage::ClipboardRepository> repository_;
  storage::Connection raw_ = open_raw(dir_ / "marlovent.sqlite3");
  int serial_ = 0;
};

// n characters of 'a'-'z' cycling, for length limits.
inline std::string letters(std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('a' + i % 26));
  return out;
}

}  // namespace marlovent::test_support
