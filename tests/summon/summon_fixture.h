#pragma once

// The sim desktop with the web host's window records, the stores in a temp
// folder and the window code's shell over them: what setup builds, without
// its threads. Tests drive the hooks and the watcher by their steps.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "host_api/app_config.h"
#include "host_api/events.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "summon/shell.h"
#include "summon/startup.h"
#include "support/temp_dir.h"

namespace marlovent::summon::testing {

// The traits the window code sets, as the web host records them.
struct Traits {
  bool skip_taskbar = false;
  bool click_through = false;
  bool ignore_cursor = false;
  bool no_activate = false;
  bool always_on_top = false;
  bool topmost = false;
  bool visible = false;
  bool focusable = false;
  friend bool operator==(const Traits&, const Traits&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Traits& t) {
  return out << "{skip_taskbar " << t.skip_taskbar << ", click_through " << t.click_through << ", ignore_cursor "
             << t.ignore_cursor << ", no_activate " << t.no_activate << ", always_on_top " << t.always_on_top
             << ", topmost " << t.topmost << ", visible " << t.visible << ", focusable " << t.focusable << "}";
}

class SummonFixture : public ::testing::Test {
 protected:
  SummonFixture() {
    sim.windows().set_monitors({primary_monitor()});
    EXPECT_TRUE(host.create_window(host::main_window_options()).has_value());
    auto opened = shell::open_app_services(dir / "data", sim.platform(), registry);
    EXPECT_TRUE(opened.has_value());
    if (opened) services = std::move(*opened);
    shell = prepare_shell(host, sim.platform());
  }
  ~SummonFixture() override { host.shut_down(); }

  static platform::Monitor primary_monitor() {
    platform::Monitor m;
    m.name = "primary";
    m.area = {0, 0, 1920, 1080};
    m.work_area = {0, 0, 1920, 1040};
    m.primary = true;
    return m;
  }

  host::web::WindowRecord record(std::string_view label = host::kMainLabel) { return host.record(label).value(); }

  Traits traits(std::string_view label = host::kMainLabel) {
    const auto r = record(label);
    return Traits{r.skip_taskbar, r.click_through, r.ignore_cursor_events, r.no_activate,
                  r.always_on_top, r.topmost,       r.visible,              r.focusable};
  }

  WindowMode mode() { return shell->state().current_mode(); }

  void open_popup(const std::string& label, platform::Rect rect, bool visible) {
    host::WindowOptions o;
    o.label = label;
    o.visible = false;
    ASSERT_TRUE(host.create_window(o).has_value());
    auto w = host.window(label);
    ASSERT_TRUE(w->set_size({host::Unit::Physical, static_cast<double>(rect.width()), static_cast<double>(rect.height())}));
    ASSERT_TRUE(w->set_position({host::Unit::Physical, static_cast<double>(rect.left), static_cast<double>(rect.top)}));
    if (visible) {
      ASSERT_TRUE(w->show_no_activate());
    }
  }

  void place_main(platform::Rect rect) {
    auto w = host.window(host::kMainLabel);
    ASSERT_TRUE(w->set_size({host::Unit::Physical, static_cast<double>(rect.width()), static_cast<double>(rect.height())}));
    ASSERT_TRUE(w->set_position({host::Unit::Physical, static_cast<double>(rect.left), static_cast<double>(rect.top)}));
  }

  // Listens on the main page for `event` (application-wide); pushed()
  // then answers what reached it.
  void listen(const std::string& event) { host.events().listen(host::kMainLabel, event, {}, 1); }

  // The events the main page received since the last call: {event, payload}.
  std::vector<std::pair<std::string, core::Json>> pushed() {
    std::vector<std::pair<std::string, core::Json>> out;
    const auto r = host.record(host::kMainLabel);
    if (!r) return out;
    auto lines = host.next_stream_data(r->wid, stream, std::chrono::milliseconds(0));
    if (!lines) return out;
    for (const std::string& line : *lines) {
      const auto data = line.find("data: ");
      if (data == std::string::npos) continue;
      auto parsed = core::parse_json(std::string_view(line).substr(data + 6));
      if (parsed && parsed->contains("event")) {
        out.emplace_back((*parsed)["event"].get<std::string>(), (*parsed)["payload"]);
      }
    }
    return out;
  }

  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  std::shared_ptr<core::StateRegistry> registry = std::make_shared<core::StateRegistry>();
  host::web::WebDesktop host{registry, sim.platform().desktop, sim.tray()};
  // The main page's stream, read on from call to call of pushed().
  host::web::WebDesktop::StreamCursor stream = host.open_stream(std::nullopt);
  std::optional<shell::AppServices> services;
  std::shared_ptr<Shell> shell;
};

}  // namespace marlovent::summon::testing
