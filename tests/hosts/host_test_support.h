#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/binding.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "hosts/bridge.h"
#include "host_api/events.h"
#include "hosts/web/web_desktop.h"
#include "platform/sim/sim_desktop.h"

namespace marlovent::host::testing {

// The web host's window records over the sim desktop, a real bridge and a
// dispatcher with the application's table plus a streaming command, so
// calls go the whole way a page's call goes, minus HTTP.
class HostFixture {
 public:
  explicit HostFixture(std::vector<commands::CommandBinding> extra = {}) {
    auto table = commands::build_command_table(sim.platform());
    for (auto& row : extra) table.push_back(std::move(row));
    dispatcher = std::make_unique<commands::Dispatcher>(std::move(table), registry);
    host = std::make_unique<web::WebDesktop>(registry, sim.platform().desktop, sim.platform().tray);
    bridge = std::make_unique<Bridge>(*host, *dispatcher, 2);
  }

  // Pending dialogs end first, so no worker is left waiting for an answer.
  ~HostFixture() {
    host->shut_down();
    bridge->stop();
  }

  // The parsed answer of one call made by the page of `label`.
  core::Json call(const std::string& label, const std::string& cmd, core::Json args = core::Json::object(),
                  bool local = true) {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    IpcRequest request;
    request.id = 7;
    request.cmd = cmd;
    request.args = std::move(args);
    bridge->handle(label, local, std::move(request), [&answer](std::string text) { answer.set_value(std::move(text)); });
    auto parsed = core::parse_json(future.get());
    return parsed ? *parsed : core::Json("unparsable answer");
  }

  void open_window(const std::string& label, const std::string& url = "index.html") {
    WindowOptions options;
    options.label = label;
    options.url = url;
    options.visible = false;
    ASSERT_TRUE(host->create_window(options).has_value());
  }

  // What the page of `label` was sent, in order.
  std::vector<core::Json> pushed(const std::string& label) {
    std::vector<core::Json> out;
    const auto record = host->record(label);
    if (!record) return out;
    // One stream of the page's own, read on from call to call.
    auto cursor = cursors.find(label);
    if (cursor == cursors.end()) cursor = cursors.emplace(label, host->open_stream(std::nullopt)).first;
    auto lines = host->next_stream_data(record->wid, cursor->second, std::chrono::milliseconds(0));
    if (!lines) return out;
    for (const std::string& line : *lines) {
      const auto data = line.find("data: ");
      if (data == std::string::npos) continue;
      auto parsed = core::parse_json(std::string_view(line).substr(data + 6));
      if (parsed) out.push_back(*parsed);
    }
    return out;
  }

  std::map<std::string, web::WebDesktop::StreamCursor> cursors;

  platform::sim::SimDesktop sim;
  std::shared_ptr<core::StateRegistry> registry = std::make_shared<core::StateRegistry>();
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<web::WebDesktop> host;
  std::unique_ptr<Bridge> bridge;
};

inline bool ok(const core::Json& answer) { return answer.value("ok", false); }
inline std::string error_of(const core::Json& answer) { return answer.value("error", std::string()); }

}  // namespace marlovent::host::testing
