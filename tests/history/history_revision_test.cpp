// The history's revision, asked the way the page asks it: it moves with every
// kind of change a list could show, whoever makes it, and stays put while
// only reads happen.
#include <functional>

#include <gtest/gtest.h>

#include "codec/png_codec.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/private_files.h"
#include "images/managed_images.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::history {
namespace {

class HistoryRevision : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell::open_app_services(dir.path(), desktop.platform());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    services = std::move(*opened);
    dispatcher.emplace(commands::build_command_table(desktop.platform()), services.registry);
  }

  test_support::Answer call(const std::string& name, core::Json args = core::Json::object()) {
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(test_support::wait_for_answer(recorded)) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  std::uint64_t revision() {
    const auto answer = call("get_history_revision");
    EXPECT_TRUE(answer.ok) << answer.text;
    return core::parse_json(answer.text).value_or(core::Json(0)).get<std::uint64_t>();
  }

  std::int64_t newest_id() {
    auto guard = services.repository->lock();
    return (*guard)->query_int64("SELECT MAX(id) FROM clipboard_items").value_or(0);
  }

  // An image row whose file is there and whose thumbnail is not yet.
  void add_image_without_thumbnail() {
    const std::string name = images::managed_image_file_name(std::string(64, 'a'));
    const auto png = images::encode_rgba_png(2, 2, std::string(16, '\x7f'));
    ASSERT_TRUE(png.has_value());
    ASSERT_TRUE(core::create_private_directories(services.repository->images_dir()).has_value());
    ASSERT_TRUE(core::write_private_file_atomic(services.repository->images_dir() / name, *png).has_value());
    auto guard = services.repository->lock();
    ASSERT_TRUE((*guard)
                    ->exec("INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, "
                           "image_width, image_height, created_at, last_copied_at) VALUES ('', 'image:a', 'image', '" +
                           name + "', 2, 2, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')")
                    .has_value());
  }

  test_support::TempDir dir;
  platform::sim::SimDesktop desktop;
  shell::AppServices services;
  std::optional<commands::Dispatcher> dispatcher;
};

const core::Json kListRequest = core::Json::parse(
    R"({"request":{"query":"","kind":"all","pinnedOnly":false,"dateRange":"all","searchMode":"smart",
        "aiCategory":"all","limit":200,"offset":0,"activeSourceAppKey":null}})");

TEST_F(HistoryRevision, MovesWithEveryKindOfChange) {
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a copy saved", [&] { ASSERT_TRUE(call("save_plain_text_content", {{"content", "first"}}).ok); }},
      {"the same text copied again", [&] { ASSERT_TRUE(call("save_plain_text_content", {{"content", "first"}}).ok); }},
      {"a pin", [&] { ASSERT_TRUE(call("toggle_clipboard_item_pin", {{"id", newest_id()}}).ok); }},
      {"a board made", [&] { ASSERT_TRUE(call("create_collection_board", {{"name", "work"}}).ok); }},
      {"a setting the list reads",
       [&] { ASSERT_TRUE(call("save_privacy_protection_enabled", {{"enabled", false}}).ok); }},
      {"the retention limit", [&] { ASSERT_TRUE(call("save_history_retention_limit", {{"limit", "500"}}).ok); }},
      {"an image row", [&] { add_image_without_thumbnail(); }},
      {"its thumbnail written, no row changed",
       [&] {
         const auto made = call("ensure_missing_image_thumbnails", {{"limit", 4}});
         ASSERT_EQ(made.text, R"({"generated":1})");
       }},
      {"a write on another connection to the file",
       [&] {
         auto other = test_support::open_raw(dir.path() / "marlovent.sqlite3");
         test_support::exec_or_fail(other, "UPDATE clipboard_items SET content = 'changed' WHERE content = 'first'");
       }},
      {"another process saving",
       [&] {
         const auto saved = test_support::run_process(
             {MARLOVENT_INVOKE_PATH, dir.path().string(), "save_plain_text_content", R"({"content":"elsewhere"})"});
         ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
       }},
      {"a deletion", [&] { ASSERT_TRUE(call("delete_clipboard_item", {{"id", newest_id()}}).ok); }},
      {"everything deleted", [&] { ASSERT_TRUE(call("delete_all_history").ok); }},
  };
  std::uint64_t before = revision();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const std::uint64_t after = revision();
    EXPECT_NE(after, before);
    EXPECT_EQ(revision(), after) << "nothing changed since";
    before = after;
  }
}

TEST_F(HistoryRevision, StaysWhileOnlyReadsHappen) {
  ASSERT_TRUE(call("save_plain_text_content", {{"content", "kept"}}).ok);
  add_image_without_thumbnail();
  ASSERT_TRUE(call("ensure_missing_image_thumbnails", {{"limit", 4}}).ok);
  const std::uint64_t before = revision();
  for (const auto& [name, args] : std::vector<std::pair<std::string, core::Json>>{
           {"query_history_items", kListRequest},
           {"list_likely_lost_work_snapshots", {{"limit", 20}}},
           {"get_settings", core::Json::object()},
           {"ensure_missing_image_thumbnails", {{"limit", 4}}},
       }) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    EXPECT_EQ(revision(), before) << name;
  }
}

}  // namespace
}  // namespace marlovent::history
