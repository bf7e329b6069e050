// Start-up on the sim desktop with the web host's window records: what each
// start leaves behind, the order of the steps, and the tray's paths back to
// the window and out of the program.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host_api/app_config.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "setup/legacy_database.h"
#include "setup/setup.h"
#include "settings/choice_settings.h"
#include "setup/tray_icon.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::shell {
namespace {

namespace fs = std::filesystem;
using platform::TrayIconEvent;

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    EXPECT_TRUE(host.create_window(host::main_window_options()).has_value());
  }
  ~SetupTest() override { host.shut_down(); }

  core::Expected<void, std::string> start(bool autostart, std::optional<fs::path> appdata = std::nullopt) {
    SetupContext context{host, sim.platform(), data_dir(), std::move(appdata), autostart};
    return setup_app(context);
  }

  fs::path data_dir() const { return dir / "share" / "com.marlovent.app"; }
  bool main_visible() { return host.record(host::kMainLabel).value().visible; }
  bool main_focused() { return host.record(host::kMainLabel).value().focused; }
  bool services_registered() {
    return host.state().try_get<storage::ClipboardRepository>() && host.state().try_get<storage::SettingsRepository>();
  }

  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  host::web::WebDesktop host{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
};

TEST_F(SetupTest, AnOrdinaryStartShowsTheWindowWithTheTrayAndTheStoresReady) {
  ASSERT_TRUE(start(false).has_value());
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(main_focused());
  EXPECT_TRUE(services_registered());
  EXPECT_EQ(sim.tray().spec(), tray_spec());

  struct stat info{};
  ASSERT_EQ(::stat(data_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto db = storage::Connection::open(data_dir() / "marlovent.sqlite3", SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->query_int64("SELECT count(*) FROM sqlite_master WHERE name = 'app_settings'").value(), 1);
}

TEST_F(SetupTest, TheClipboardIsWatchedFromStartUpUntilTheContextGoes) {
  auto items = [&] {
    auto db = storage::Connection::open(data_dir() / "marlovent.sqlite3", SQLITE_OPEN_READONLY);
    return db ? db->query_int64("SELECT count(*) FROM clipboard_items WHERE content = 'copied'").value_or(-1) : -1;
  };
  {
    SetupContext context{host, sim.platform(), data_dir(), std::nullopt, true};
    ASSERT_TRUE(setup_app(context).has_value());
    sim.clipboard().external_write({{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("copied")}});
    test_support::eventually([&] { return items() == 1; });
    EXPECT_EQ(items(), 1);
  }
  // Gone with the context: a later copy is not read any more.
  sim.clipboard().external_write({{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("after")}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto db = storage::Connection::open(data_dir() / "marlovent.sqlite3", SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->query_int64("SELECT count(*) FROM clipboard_items").value(), 1);
}

// The tray says that a copy was too large to keep, in the display language,
// until a copy is stored again.
TEST_F(SetupTest, TheTrayTooltipTellsOfACopyTooLargeToKeepUntilACopyIsStored) {
  SetupContext context{host, sim.platform(), data_dir(), std::nullopt, true};
  ASSERT_TRUE(setup_app(context).has_value());
  const auto tooltip_becomes = [&](const std::string& text) {
    for (int i = 0; i < 400 && sim.tray().spec()->tooltip != text; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim.tray().spec()->tooltip == text;
  };
  struct Case {
    const char* language;
    const char* line;
  };
  const Case cases[] = {{"en", "A copy was too large to keep in the history"},
                        {"ja", "コピーが大きすぎるため履歴に保存しませんでした"}};
  char mark = 'a';
  for (const Case& item : cases) {
    SCOPED_TRACE(item.language);
    ASSERT_TRUE(settings::store_display_language(*context.services->settings, item.language).has_value());
    sim.clipboard().external_write(
        {{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block(std::string(50'001, mark++))}});
    EXPECT_TRUE(tooltip_becomes(std::string("Marlovent\n") + item.line));
    sim.clipboard().external_write(
        {{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block(std::string("kept ") + mark++)}});
    EXPECT_TRUE(tooltip_becomes("Marlovent"));
  }
}

TEST_F(SetupTest, AnAutostartStaysHiddenInTheTray) {
  ASSERT_TRUE(start(true).has_value());
  EXPECT_FALSE(main_visible());
  EXPECT_TRUE(sim.tray().spec().has_value());
  EXPECT_TRUE(services_registered());
}

TEST_F(SetupTest, TheTrayIsMadeAfterTheServicesAndItsFailureKeepsTheWindowHidden) {
  sim.tray().fail_with("no notification area");
  const auto started = start(false);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "create tray icon: no notification area");
  EXPECT_TRUE(services_registered());
  EXPECT_FALSE(main_visible());
}

// The icon is made but nobody can show it: the user hears so once, and
// the window stays.
TEST_F(SetupTest, ATrayThatCannotShowIsSaidOnceOnStandardError) {
  sim.tray().set_shown(false);
  testing::internal::CaptureStderr();
  const auto started = start(false);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(said, kNoTrayNotice);
  EXPECT_TRUE(main_visible());
}

TEST_F(SetupTest, AnAutostartWithoutATrayShowsTheWindow) {
  sim.tray().set_shown(false);
  testing::internal::CaptureStderr();
  const auto started = start(true);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(main_visible());
}

TEST_F(SetupTest, AStoreThatCannotOpenEndsStartUpBeforeTheTray) {
  fs::create_directories(data_dir() / "marlovent.sqlite3");  // a folder where the file should be
  const auto started = start(false);
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("open services: ")) << started.error();
  EXPECT_FALSE(sim.tray().spec().has_value());
  EXPECT_FALSE(main_visible());
}

TEST_F(SetupTest, TheEarlierDatabaseIsTakenOverBeforeTheStoresOpen) {
  const fs::path legacy = dir / "AppData" / kLegacyDataFolder / kLegacyDatabaseFile;
  fs::create_directories(legacy.parent_path());
  {
    auto c = storage::open_database_file(legacy);
    ASSERT_TRUE(c->exec("CREATE TABLE earlier_rows(x); INSERT INTO earlier_rows VALUES (1), (2);").has_value());
  }
  ASSERT_TRUE(start(false, dir / "AppData").has_value());
  auto db = storage::Connection::open(data_dir() / "marlovent.sqlite3", SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->query_int64("SELECT count(*) FROM earlier_rows").value(), 2);
  EXPECT_EQ(db->query_int64("SELECT count(*) FROM sqlite_master WHERE name = 'app_settings'").value(), 1);
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(SetupTest, TheOpenItemAndALeftClickBringTheWindowBack) {
  ASSERT_TRUE(start(true).has_value());
  ASSERT_TRUE(sim.tray().choose("open_marlovent"));
  EXPECT_TRUE(main_visible());

  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  const std::vector<Case> cases{
      {{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::State::Up}, true},
      {{TrayIconEvent::Kind::DoubleClick, TrayIconEvent::Button::Left, TrayIconEvent::State::Down}, true},
      {{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::State::Down}, false},
      {{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::State::Up}, false},
      {{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Middle, TrayIconEvent::State::Up}, false},
      {{TrayIconEvent::Kind::DoubleClick, TrayIconEvent::Button::Right, TrayIconEvent::State::Up}, false},
      {{TrayIconEvent::Kind::Enter, TrayIconEvent::Button::Left, TrayIconEvent::State::Up}, false},
      {{TrayIconEvent::Kind::Move, TrayIconEvent::Button::Left, TrayIconEvent::State::Up}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(host.window(host::kMainLabel)->hide().has_value());
    ASSERT_TRUE(sim.tray().icon_event(c.event));
    EXPECT_EQ(main_visible(), c.shows) << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button)
                                       << "/" << static_cast<int>(c.event.state);
  }
  ASSERT_TRUE(host.window(host::kMainLabel)->hide().has_value());
  ASSERT_TRUE(sim.tray().choose("something_else"));
  EXPECT_FALSE(main_visible());
}

TEST_F(SetupTest, TheQuitItemEndsTheLoopWithCodeZeroWhileTheWindowIsShown) {
  int code = -1;
  ASSERT_TRUE(host.run_on_main([&] {
    ASSERT_TRUE(start(false).has_value());
    ASSERT_TRUE(main_visible());
    ASSERT_TRUE(sim.tray().choose("quit_marlovent"));
  }));
  code = host.run();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace marlovent::shell
