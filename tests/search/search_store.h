/*
 * Opens a clipboard repository on a fresh database file and fills it with plain SQL inserts, so a
 * test decides columns that normal saving would work out, such as timestamps, hashes and analysis
 * status. An item has to be added first, because its returned id is what ties file rows and
 * analysis rows to it. Searches then go through the real query function and are cut down to ids,
 * which keeps comparisons short. Each helper that writes takes the repository lock itself and
 * gives it back on return.
 */
#pragma once

// A history store in a temporary folder with helpers that write rows the
// way the save pipelines and the local AI features leave them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "history/item_records.h"
#include "search/history_query.h"
#include "search/semantic_index_store.h"
#include "storage/clipboard_repository.h"
#include "support/temp_dir.h"

namespace marlovent::test_support {

// The defaults give an unpinned text item with no source app. Equal default timestamps mean that
// tests which care about order by date must set last_copied_at themselves.
struct ItemSpec {
  std::string content;
  std::string kind = "text";
  // Written to both created_at and last_copied_at, so the two can't differ through this struct.
  std::string last_copied_at = "2026-01-01T00:00:00.000Z";
  std::optional<std::string> pinned_at;
  std::optional<std::string> source_app_key;
  std::optional<std::string> source_app_label;
  std::optional<std::string> ocr_text;
  bool source_app_private = false;
};

// Shorthand for the four fields that vary most; source app and OCR fields keep their defaults and
// can be set on the result.
inline ItemSpec item_spec(std::string content, std::string kind,
                          std::string last_copied_at = "2026-01-01T00:00:00.000Z",
                          std::optional<std::string> pinned_at = std::nullopt) {
  ItemSpec spec;
  spec.content = std::move(content);
  spec.kind = std::move(kind);
  spec.last_copied_at = std::move(last_copied_at);
  spec.pinned_at = std::move(pinned_at);
  return spec;
}

// The defaults describe a finished, indexable analysis by the current model version. The item's
// content hash is not a field here because add_analysis copies it from the item.
struct AnalysisSpec {
  std::optional<std::string> label;
  std::optional<std::string> summary;
  std::string keywords_json = "[]";
  std::string status = "completed";
  std::optional<std::string> search_text;
  bool indexable = true;
  std::string model_version = std::string(search::LOCAL_AI_SAFETY_MODEL_VERSION);
  std::string updated_at = "2026-01-01T00:00:00.000Z";
};

class SearchStore {
 public:
  // 2026-01-01T00:00:00.000Z unless a test moves the clock.
  SearchStore() {
    // dir_ and clock_ are already built at this point because they are declared before
    // repository_.
    auto repository = storage::open_clipboard_repository(dir_ / "marlovent.sqlite3", clock_);
    if (!repository) {
      // A constructor can't use the ASSERT macros, which return a value expression, so the failure
      // is recorded and repository_ stays empty.
      ADD_FAILURE() << repository.error().debug_string();
      return;
    }
    repository_.emplace(std::move(*repository));
  }

  storage::ClipboardRepository& repository() { return *repository_; }
  core::VirtualClock& clock() { return clock_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path database_path() const { return dir_ / "marlovent.sqlite3"; }

  // A failed assertion ends only this helper, not the calling test; the SQL is printed with the
  // error to show which statement it was.
  void exec(const std::string& sql) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    auto ran = (**guard).exec(sql);
    ASSERT_TRUE(ran.has_value()) << ran.error().describe() << "\n" << sql;
  }

  // Returns the new row id, so it has to use EXPECT: the ASSERT macros need a function returning
  // void.
  std::int64_t add(const ItemSpec& spec) {
    auto guard = repository_->lock();
    EXPECT_TRUE(guard.has_value());
    storage::Connection& db = **guard;
    // Nine bound values fill ten columns, as ?4 is used twice.
    auto insert = db.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at, pinned_at, "
        "source_app_key, source_app_label, source_app_private, ocr_text) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8, ?9)");
    EXPECT_TRUE(insert.has_value()) << insert.error().describe();
    // The running number keeps hashes apart for equal content: adding "a" twice as text gives
    // "text:1:a" and "text:2:a".
    const std::string hash = fmt::format("{}:{}:{}", spec.kind, ++serial_, spec.content);
    auto bound = insert->bind_all(spec.content, hash, spec.kind, spec.last_copied_at, spec.pinned_at,
                                  spec.source_app_key, spec.source_app_label, spec.source_app_private, spec.ocr_text);
    EXPECT_TRUE(bound.has_value());
    auto ran = insert->run();
    EXPECT_TRUE(ran.has_value()) << ran.error().describe();
    // Read while the guard is still held, so no other insert on this connection can change the id.
    return db.last_insert_rowid();
  }

  std::int64_t add_text(std::string content, std::string last_copied_at = "2026-01-01T00:00:00.000Z") {
    ItemSpec spec;
    spec.content = std::move(content);
    spec.last_copied_at = std::move(last_copied_at);
    return add(spec);
  }

  // Only a row is written; no file is created under /files. Give several files of one item
  // different positions to fix their order.
  void add_file(std::int64_t item, const std::string& file_name, std::int64_t position = 0) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    auto insert = (**guard).prepare(
        "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, extension, is_directory, position) "
        "VALUES (?1, ?2, ?3, NULL, 0, ?4)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(item, "/files/" + file_name, file_name, position));
    ASSERT_TRUE(insert->run());
  }

  void add_analysis(std::int64_t item, const AnalysisSpec& spec) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard.has_value());
    // Selecting from clipboard_items makes the analysis carry the item's current hash. An unknown
    // id selects no row, so nothing is inserted and SQLite reports no error.
    auto insert = (**guard).prepare(
        "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, summary, "
        "keywords_json, search_text, indexable, updated_at) SELECT id, content_hash, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 "
        "FROM clipboard_items WHERE id = ?1");
    ASSERT_TRUE(insert.has_value()) << insert.error().describe();
    ASSERT_TRUE(insert->bind_all(item, spec.model_version, spec.status, spec.label, spec.summary, spec.keywords_json,
                                 spec.search_text, spec.indexable, spec.updated_at));
    auto ran = insert->run();
    ASSERT_TRUE(ran.has_value()) << ran.error().describe();
  }

  // Key and value are pasted between single quotes, so neither may contain one; JSON with its
  // double quotes passes unchanged.
  void set_setting(std::string_view key, std::string_view value) {
    exec(fmt::format("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('{}', '{}', 't')", key,
                     value));
  }

  // Keeps the order of the results, so tests can check ranking. A failed query is recorded as a
  // test failure and gives an empty list.
  std::vector<std::int64_t> query_ids(search::QueryHistoryItemsRequest request) {
    auto result = search::query_history_items(*repository_, request);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().debug_string());
    if (!result) return {};
    return ids(result->items);
  }

  static std::vector<std::int64_t> ids(const std::vector<history::HistoryItem>& items) {
    std::vector<std::int64_t> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
  }

 private:
  // Members are destroyed in reverse order: the repository closes first, then the clock goes, and
  // the folder with the database goes last.
  TempDir dir_;
  core::VirtualClock clock_;
  std::optional<storage::ClipboardRepository> repository_;
  int serial_ = 0;
};

inline search::QueryHistoryItemsRequest request_for(std::string query, search::HistorySearchMode mode,
                                                    std::uint64_t limit = 50) {
  search::QueryHistoryItemsRequest request;
  request.query = std::move(query);
  request.search_mode = mode;
  request.limit = limit;
  return request;
}

}  // namespace marlovent::test_support
