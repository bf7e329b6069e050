// What setup starts of the window code, in its order, and that the threads
// it started end with the context that holds them.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "host_api/app_config.h"
#include "host_api/events.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"
#include "settings/shortcut_settings.h"
#include "setup/services.h"
#include "setup/setup.h"
#include "summon/shell.h"
#include "summon/window_states.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "faulty_host.h"

namespace marlovent::summon {
namespace {

using platform::sim::HookKind;

// A data folder whose settings hold the launch shortcut Ctrl+Alt+Space.
bool store_shortcut(const std::filesystem::path& data, platform::sim::SimDesktop& sim) {
  // The services opened here go out of scope when the function returns, so the folder is free for
  // the setup_app call that opens it again. A failed open gives false through the &&, without
  // reading the settings.
  auto services = shell::open_app_services(data, sim.platform());
  return services && settings::store_launch_shortcut(*services->settings, "Ctrl+Alt+Space");
}

// Compares positions in setup_steps() without running a step. Further steps may stand between the
// named ones, since the order counts here and not the distance.
TEST(SummonSetup, TheWindowStepsComeBetweenTheServicesAndTheTrayInTheirOrder) {
  std::vector<std::string_view> names;
  for (const auto& step : shell::setup_steps()) names.push_back(step.name);
  // A name that is not found gets names.size(), so a missing step compares as later than the
  // present step after it, and that pair fails.
  const auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  const std::vector<std::string_view> order{"open services",          "prepare main window",
                                            "register stored shortcuts", "start outside-click watcher",
                                            "start surface mouse hook",  "start search key hook",
                                            "start text expansion",      "create tray icon",
                                            "show main window"};
  // Neighbouring pairs are enough, as "before" carries over from pair to pair: nine names give
  // eight comparisons.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_LT(at(order[i]), at(order[i + 1])) << order[i] << " before " << order[i + 1];
  }
}

TEST(SummonSetup, AStartRegistersTheStoredShortcutsAndInstallsTheHooksUntilTheContextGoes) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  host::web::WebDesktop host{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  const auto data = dir / "data";
  // Stored before setup_app runs, because setup reads the shortcut from this same folder.
  ASSERT_TRUE(store_shortcut(data, sim));
  {
    // The inner block sets how long the context lives; the checks after it see what its
    // destruction leaves behind. The last argument is false here and the mode ends interactive,
    // while the tests that pass true start out hidden.
    shell::SetupContext context{host, sim.platform(), data, std::nullopt, false};
    ASSERT_TRUE(shell::setup_app(context).has_value());
    // Read without a wait: registration is finished when setup_app returns, unlike the hooks,
    // which have to be polled for.
    EXPECT_EQ(sim.shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+Space"});
    auto shell = find_shell(host.state());
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->state().current_mode(), WindowMode::interactive_search_or_settings);
    // The hook threads install their hooks on their own: the surface and
    // search hooks, the outside-click watcher's presses, and the keyboard
    // and mouse hooks of text expansion.
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && (sim.hooks().installed(HookKind::Mouse) < 3 ||
                                sim.hooks().installed(HookKind::Keyboard) < 2);) {
      // The loop polls every 2 ms and gives up at kPatience, so a hook that never arrives fails
      // the counts below instead of hanging the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop stops at "at least" these counts, while the checks ask for the exact number, so a
    // hook installed twice by then fails as well.
    EXPECT_EQ(sim.hooks().installed(HookKind::Mouse), 3u);
    EXPECT_EQ(sim.hooks().installed(HookKind::Keyboard), 2u);
    EXPECT_TRUE(shell->state().surface_hook_started.load());
    EXPECT_TRUE(shell->state().search_key_hook_started.load());
  }
  // There is no polling here: the end of the context has to have stopped the threads and removed
  // their hooks before it returns. The host is shut down afterwards, so it outlives the threads
  // that use it.
  EXPECT_EQ(sim.hooks().installed(HookKind::Mouse), 0u);
  EXPECT_EQ(sim.hooks().installed(HookKind::Keyboard), 0u);
  host.shut_down();
}

// The started threads end to end: a Ctrl+F typed while the window floats
// is taken from the application in front and opens the page's search.
TEST(SummonSetup, CtrlFWhileFloatingIsTakenAndOpensTheSearch) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  host::web::WebDesktop host{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  {
    // With true the window starts hidden, so the show call below is what puts it into the floating
    // state the test needs.
    shell::SetupContext context{host, sim.platform(), dir / "data", std::nullopt, true};
    ASSERT_TRUE(shell::setup_app(context).has_value());
    auto shell = find_shell(host.state());
    // The search hook and the text-expansion hook.
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && sim.hooks().installed(HookKind::Keyboard) < 2;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The page has to be listening before the key is fed, since the event is looked for in the
    // page's stream afterwards.
    host.events().listen(host::kMainLabel, "shortcut-open-search", {}, 1);
    ASSERT_TRUE(show_shortcut_no_activate(*shell, {}));
    const platform::KeyEvent ctrl_f{platform::VK_F, true, false, false, platform::Mods{.ctrl = true}, std::nullopt};
    // The outcomes are not ready when this returns, so the loop below waits for one from each of
    // the two keyboard hooks. Feeding the key before both were installed could leave fewer than
    // two.
    sim.hooks().feed_key(ctrl_f);
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && sim.hooks().key_outcomes().size() < 2;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The search hook takes it; the text-expansion hook lets it pass.
    const auto outcomes = sim.hooks().key_outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    // Counts the takers without telling which hook it was. Zero would mean the key still reached
    // the application in front; two would mean text expansion held it back as well.
    EXPECT_EQ(std::ranges::count_if(outcomes, [](const auto& o) { return o.swallowed; }), 1);
    const auto record = host.record(host::kMainLabel).value();
    bool opened = false;
    auto stream = host.open_stream(std::nullopt);
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && !opened;) {
      // The read itself waits 0 ms, so the surrounding loop does the waiting. The event may come
      // later than the key outcomes.
      if (auto lines = host.next_stream_data(record.wid, stream, std::chrono::milliseconds(0))) {
        // The || keeps a hit once found, so a later line of the same batch cannot reset it.
        for (const auto& line : *lines) opened = opened || line.find("shortcut-open-search") != std::string::npos;
      }
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(opened);
  }
  host.shut_down();
}

TEST(SummonSetup, AHookThatCannotBeInstalledLeavesItsFlagCleared) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  // Has to be set before setup_app, as the hook threads try to install as soon as they start.
  sim.hooks().refuse_install(HookKind::Mouse);
  host::web::WebDesktop host{std::make_shared<core::StateRegistry>(), sim.platform().desktop, sim.tray()};
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  {
    shell::SetupContext context{host, sim.platform(), dir / "data", std::nullopt, true};
    // Setup still succeeds: the refused hook shows up in the flag, not as an error of the setup
    // step.
    ASSERT_TRUE(shell::setup_app(context).has_value());
    auto shell = find_shell(host.state());
    // The loop runs while the flag is set, giving the hook thread time to fail and clear it.
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && shell->state().surface_hook_started.load();) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(shell->state().surface_hook_started.load());
    EXPECT_EQ(shell->state().current_mode(), WindowMode::hidden);
  }
  host.shut_down();
}

// The window and the tray come first; the shortcuts and the input hooks
// wait for the main window's first paint and then start in their order.
TEST(SummonSetup, TheShortcutsAndHooksStartOnceTheFirstPaintLetsThem) {
  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  auto registry = std::make_shared<core::StateRegistry>();
  host::web::WebDesktop inner{registry, sim.platform().desktop, sim.tray()};
  // The wrapper shares the registry with the desktop it wraps, and setup sees just the wrapper.
  // Window records are read from inner, which holds the real ones.
  testing::FaultyHost host{registry, inner};
  // Makes the wrapper keep the first-paint callbacks in held instead of running them, so the test
  // decides when the paint happens.
  host.hold_first_paint = true;
  ASSERT_TRUE(host.create_window(host::main_window_options()).has_value());
  const auto data = dir / "data";
  ASSERT_TRUE(store_shortcut(data, sim));
  {
    shell::SetupContext context{host, sim.platform(), data, std::nullopt, false};
    ASSERT_TRUE(shell::setup_app(context).has_value());
    EXPECT_TRUE(inner.record(host::kMainLabel).value().visible);
    EXPECT_TRUE(sim.tray().spec().has_value());
    // These checks need no wait: what would start the shortcuts and hooks sits in the held
    // callback, so no thread for them is running yet.
    EXPECT_TRUE(sim.shortcuts().registered().empty());
    EXPECT_EQ(sim.hooks().installed(HookKind::WinEvents), 0u);
    EXPECT_EQ(sim.hooks().installed(HookKind::Mouse), 0u);
    EXPECT_EQ(sim.hooks().installed(HookKind::Keyboard), 0u);
    // One callback carries the shortcuts and all the hooks, which keeps their order within a
    // single run.
    ASSERT_EQ(host.held.size(), 1u);

    // Plays the first paint. The shortcuts are registered by the time the callback returns, while
    // the hooks come from their threads and are polled for.
    host.held.front()();
    EXPECT_EQ(sim.shortcuts().registered(), std::vector<std::string>{"Ctrl+Alt+Space"});
    for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
         std::chrono::steady_clock::now() < end && (sim.hooks().installed(HookKind::Mouse) < 3 ||
                                sim.hooks().installed(HookKind::Keyboard) < 2 ||
                                sim.hooks().installed(HookKind::WinEvents) < 1);) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(sim.hooks().installed(HookKind::Mouse), 3u);
    EXPECT_EQ(sim.hooks().installed(HookKind::Keyboard), 2u);
    EXPECT_EQ(sim.hooks().installed(HookKind::WinEvents), 1u);
    // The late steps ran through without asking the host to exit.
    EXPECT_FALSE(host.exit_requested.has_value());
  }
  inner.shut_down();
}

}  // namespace
}  // namespace marlovent::summon
