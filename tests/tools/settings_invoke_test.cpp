// The settings through the invoke tool, checked against the database file
// with SQLite itself.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent {
namespace {

test_support::ProcessResult invoke(const std::vector<std::string>& args) {
  std::vector<std::string> argv{MARLOVENT_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run_process(argv);
}

// Rows of app_settings as (key, value), read over a connection of the test's own.
std::vector<std::pair<std::string, std::string>> rows_of(const std::filesystem::path& db) {
  std::vector<std::pair<std::string, std::string>> rows;
  sqlite3* handle = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
  // ADD_FAILURE marks the test failed, so the empty list returned here cannot pass for an empty
  // table.
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db;
    // SQLite usually hands back a handle even when opening fails, and it still has to be closed;
    // closing null does nothing.
    sqlite3_close(handle);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT key, value FROM app_settings ORDER BY key", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // The text pointers last only until the next step, so they are copied into strings here.
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(handle);
  }
  // The statement goes before the connection, as sqlite3_close refuses while one is still open.
  // After a failed prepare it is null, and finalizing null does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

// Needs the database and its app_settings table to exist already. It returns void because the
// ASSERT macros require that; a failed one ends this function, not the calling test.
void write_row(const std::filesystem::path& db, const std::string& key, const std::string& value) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(handle,
                               "INSERT OR REPLACE INTO app_settings (key, value, updated_at) "
                               "VALUES (?1, ?2, '2020-01-01T00:00:00.000Z')",
                               -1, &statement, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, value.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  sqlite3_close(handle);
}

TEST(SettingsInvoke, AFreshFolderAnswersEveryDefaultAndStoresNothing) {
  test_support::TempDir dir;
  const auto data = dir.path() / "data";
  const auto result = invoke({data.string(), "get_settings"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto golden = test_support::load_json_fixture("app_settings_defaults.json");
  // The fixture holds the answer as one string, so this compares the exact text, key order and
  // spacing included.
  EXPECT_EQ(result.out, golden["getSettings"].get<std::string>() + "\n");
  const auto record = core::parse_json(result.out).value();
  EXPECT_EQ(record.size(), 44u);
  // Reading the settings must not write the defaults back. The query also fails the test if the
  // table is missing, so the table has to exist and be empty.
  EXPECT_TRUE(rows_of(data / "marlovent.sqlite3").empty());
}

TEST(SettingsInvoke, HandWrittenRowsReadByTheirRules) {
  test_support::TempDir dir;
  const auto data = dir.path() / "data";
  // This first call creates the database that write_row opens.
  ASSERT_EQ(invoke({data.string(), "get_settings"}).exit_code, 0);
  const auto db = data / "marlovent.sqlite3";
  write_row(db, "local_ai_unload_after_idle_minutes", " 30 ");
  write_row(db, "input_rescue_retention_days", " 30 ");
  // The upper limit wins here: 25 is read as 10. The storage size below goes the other way, as
  // 20000 falls back to 500 instead of stopping at a maximum.
  write_row(db, "snippet_suggestion_max_items", "25");
  write_row(db, "input_rescue_max_storage_mb", "20000");
  write_row(db, "snippet_suggestion_min_chars", " 3 ");
  const auto result = invoke({data.string(), "get_settings"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto record = core::parse_json(result.out).value();
  EXPECT_EQ(record["localAiUnloadAfterIdleMinutes"], 30);        // trimmed
  EXPECT_EQ(record["inputRescue"]["retentionDays"], 30);         // trimmed
  EXPECT_EQ(record["snippetSuggestionMaxItems"], 10);            // clamped
  EXPECT_EQ(record["inputRescue"]["maxStorageMb"], 500);         // out of range: the default
  EXPECT_EQ(record["snippetSuggestionMinChars"], 1);             // not trimmed: not a number
}

TEST(SettingsInvoke, SavesLandInTheFileInTheirNormalForm) {
  test_support::TempDir dir;
  const auto data = dir.path() / "data";
  // The repeated key is dropped and the order kept: tab, tab, space is stored as tab, space.
  ASSERT_EQ(invoke({data.string(), "save_snippet_expansion_trigger_keys", R"({"keys":["tab","tab","space"]})"})
                .exit_code,
            0);
  // Space alone is not kept as a confirm key: the call still succeeds, but tab and enter are
  // stored.
  ASSERT_EQ(invoke({data.string(), "save_snippet_suggestion_confirm_keys", R"({"keys":["space"]})"}).exit_code, 0);
  // Each side has its own limit, so 5000 by 5000 is stored as 1600 by 1400.
  ASSERT_EQ(invoke({data.string(), "save_window_size_setting", R"({"width":5000,"height":5000})"}).exit_code, 0);
  // The whole table is compared, so a save that wrote any further row would fail the test too.
  const auto rows = rows_of(data / "marlovent.sqlite3");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"snippet_expansion_trigger_keys", R"(["tab","space"])"},
      {"snippet_suggestion_confirm_keys", R"(["tab","enter"])"},
      {"window_height", "1400"},
      {"window_width", "1600"},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace marlovent
