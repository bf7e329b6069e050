/*
 * Builds the services and command dispatcher over a temp folder and a sim desktop, so that tests
 * can run commands by name and look into the database behind them. Commands go through call(),
 * which waits for the answer; ok() and refused() check which way it went. The SQL helpers read the
 * same repository directly, and the sample history is written through the save functions, not
 * through commands.
 */
#include "support/backup_world.h"

#include "core/time.h"
#include "history/maintenance_store.h"
#include "history/save_pipelines.h"
#include "settings/switch_settings.h"

namespace marlovent::test_support {

BackupWorld::BackupWorld() : desktop_(kStoreEpochMs) {
  auto services = shell::open_app_services(dir_ / "data", desktop_.platform());
  EXPECT_TRUE(services.has_value()) << (services ? "" : services.error());
  if (services) services_ = std::move(*services);
  // Built last because it takes the registry from services_, which is filled just above.
  dispatcher_.emplace(commands::build_command_table(desktop_.platform()), services_.registry);
}

Answer BackupWorld::call(const std::string& name, const core::Json& args) {
  auto recorded = make_call(name, args, std::make_shared<RecordingApp>());
  EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call))) << name;
  EXPECT_TRUE(wait_for_answer(recorded)) << name;
  // A missing answer has already failed the test; the default Answer lets the caller go on.
  return recorded.answer->value_or(Answer{});
}

core::Json BackupWorld::ok(const std::string& name, const core::Json& args) {
  const Answer answer = call(name, args);
  EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
  if (!answer.ok) return core::Json();
  // Text that does not parse gives a null Json, the same as a refusal.
  return core::parse_json(answer.text).value_or(core::Json());
}

std::string BackupWorld::refused(const std::string& name, const core::Json& args) {
  const Answer answer = call(name, args);
  EXPECT_FALSE(answer.ok) << name << ": " << answer.text;
  return answer.ok ? std::string() : answer.text;
}

std::int64_t BackupWorld::count(const std::string& sql) {
  auto guard = repository().lock();
  EXPECT_TRUE(guard.has_value());
  // -1 cannot be a real row count, so it stands for a failure.
  if (!guard) return -1;
  auto value = (*guard)->query_int64(sql);
  EXPECT_TRUE(value.has_value()) << sql;
  return value.value_or(-1);
}

std::vector<std::string> BackupWorld::texts(const std::string& sql) {
  std::vector<std::string> out;
  auto guard = repository().lock();
  if (!guard) return out;
  auto statement = (*guard)->prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql;
  if (!statement) return out;
  // An error while stepping ends the loop like the last row does.
  while (statement->step().value_or(false)) {
    out.push_back(statement->column_is_null(0) ? std::string("NULL") : statement->column_text(0));
  }
  return out;
}

void BackupWorld::fill_one_of_each() {
  auto& store = repository();
  // Moves the clock by one second, so the items get distinct, ordered times.
  const auto next = [&] { desktop_.clock().advance_ms(1000); };
  ASSERT_TRUE(settings::store_file_history_enabled(settings(), true).has_value());
  ASSERT_TRUE(history::save_plain_text(store, "plain, \"quoted\"\nsecond line").has_value());
  next();
  ASSERT_TRUE(history::save_rich_text(store, {"rich plain", std::string("<b>rich</b> ü"), std::nullopt}, std::nullopt)
                  .has_value());
  next();
  ASSERT_TRUE(history::save_file_paths(store, {"/tmp/a folder/report.txt", "/tmp/b.txt"}, std::nullopt).has_value());
  next();
  const auto image = [&](std::uint8_t seed) {
    std::string rgba(4 * 3 * 4, '\0');
    // Each fourth byte is an opaque alpha. Seed 7 starts with 7, 8, 9, 255 and seed 99 with 99,
    // 100, 101, 255, so the two images differ.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<char>(i % 4 == 3 ? 255 : seed + i);
    ASSERT_TRUE(history::save_image(store, 4, 3, rgba, std::nullopt, core::now_rfc3339_ms(desktop_.clock()))
                    .has_value());
  };
  image(7);
  next();
  image(99);
  const auto names = texts("SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image' ORDER BY id");
  ASSERT_EQ(names.size(), 2u);
  // Deletes the second image's file but keeps its row, so the count below is still 5.
  std::filesystem::remove(images_dir() / names[1]);
  ASSERT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 5);
}

}  // namespace marlovent::test_support
