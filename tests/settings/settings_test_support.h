#pragma once

// A settings store on a fresh database file, with raw access to its rows and
// faults injected through SQLite itself (an authorizer on the store's own
// connection, triggers on the table), so the code under test runs unchanged.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/json.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"
#include "support/temp_dir.h"

namespace marlovent::test_support {

class SettingsStore {
 public:
  SettingsStore() : clock_(1'767'225'600'000) {
    auto opened = storage::open_settings_repository(path(), clock_);
    if (!opened) {
      ADD_FAILURE() << opened.error().debug_string();
      return;
    }
    repository_ = std::make_unique<storage::SettingsRepository>(std::move(*opened));
  }

  storage::SettingsRepository& repo() { return *repository_; }
  core::VirtualClock& clock() { return clock_; }
  std::filesystem::path path() const { return dir_.path() / "marlovent.sqlite3"; }

  // Runs SQL on the store's own connection (under its mutex).
  void exec(const std::string& sql) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard);
    auto ran = (*guard)->exec(sql);
    ASSERT_TRUE(ran) << ran.error().describe();
  }

  // Writes a hand-made value, as another program or an old version might.
  void put(std::string_view key, std::string_view value) {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(storage::upsert_setting(**guard, clock_, key, value));
  }

  std::optional<std::string> raw(std::string_view key) {
    auto value = storage::read_setting(*repository_, key);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  std::int64_t row_count() {
    auto guard = repository_->lock();
    EXPECT_TRUE(guard);
    auto count = (*guard)->query_int64("SELECT COUNT(*) FROM app_settings");
    EXPECT_TRUE(count);
    return count ? *count : -1;
  }

  // Refuses every insert and update of `key` from now on.
  void refuse_writes_of(std::string_view key) {
    const std::string k(key);
    exec("CREATE TRIGGER refuse_insert_" + k + " BEFORE INSERT ON app_settings WHEN NEW.key = '" + k +
         "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
         "CREATE TRIGGER refuse_update_" + k + " BEFORE UPDATE ON app_settings WHEN NEW.key = '" + k +
         "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }

  // Makes the store's connection refuse to compile SELECT statements: the
  // `fail_at`-th one and every later one (counted from now), or every one
  // after the next write when `after_write` is set.
  void fail_selects(int fail_at, bool after_write = false) {
    authorizer_ = std::make_unique<Authorizer>(Authorizer{fail_at, after_write});
    auto guard = repository_->lock();
    ASSERT_TRUE(guard);
    sqlite3_set_authorizer((*guard)->handle(), &Authorizer::decide, authorizer_.get());
  }
  void heal() {
    auto guard = repository_->lock();
    ASSERT_TRUE(guard);
    sqlite3_set_authorizer((*guard)->handle(), nullptr, nullptr);
  }
  int selects_seen() const { return authorizer_ ? authorizer_->selects : 0; }

  // Poisons the store's mutex the way a crashed holder would.
  void poison() {
    try {
      auto guard = repository_->lock();
      ASSERT_TRUE(guard);
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

 private:
  struct Authorizer {
    int fail_at;
    bool after_write;
    int selects = 0;
    bool written = false;
    static int decide(void* self, int action, const char*, const char*, const char*, const char*) {
      auto* a = static_cast<Authorizer*>(self);
      if (action == SQLITE_INSERT || action == SQLITE_DELETE) a->written = true;
      if (action != SQLITE_SELECT) return SQLITE_OK;
      ++a->selects;
      if (a->after_write) return a->written ? SQLITE_DENY : SQLITE_OK;
      return a->selects >= a->fail_at ? SQLITE_DENY : SQLITE_OK;
    }
  };

  TempDir dir_;
  core::VirtualClock clock_;
  std::unique_ptr<storage::SettingsRepository> repository_;
  std::unique_ptr<Authorizer> authorizer_;
};

// The record as the page receives it.
inline core::Json json_of(const settings::AppSettings& record) { return to_json_value(record); }

}  // namespace marlovent::test_support
