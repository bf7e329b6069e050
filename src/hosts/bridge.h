#pragma once

// The page's calls, the same for every host.
//
// Wire form of a call (what window.__marlovent sends):
//   {"id": N, "cmd": NAME, "args": {...}}      args may be absent
// and of its answer:
//   {"id": N, "ok": true, "value": V}  or  {"id": N, "ok": false, "error": "text"}
// A call whose arguments are raw bytes (the bytes refusal of the command
// layer) carries them as `RawBytes` instead of a JSON object.
//
// The transport tells the bridge which label the calling page has: the
// host's own record (web view → label, wid → label), never a claim of the
// page. The bridge then
//   1. decides access (access_list.h): an application command goes to the
//      dispatcher, a host command ("plugin:...") runs here when the label
//      may call it, anything else is refused with the access-list texts;
//   2. runs the call on its worker pool, never on the host's main thread;
//   3. answers exactly once through `respond`, from any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "commands/call.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "host_api/host.h"
#include "hosts/worker_pool.h"

namespace marlovent::host {

struct IpcRequest {
  core::Json id = nullptr;
  std::string cmd{};
  commands::CallArgs args = core::Json::object();
};

// Parses the JSON text of a call; a text that is no call object fails with
// the reason (the transport answers it with id null).
Result<IpcRequest> parse_ipc_request(std::string_view text);

// The answer texts; `value_json` is the command's JSON result text.
std::string ipc_success(const core::Json& id, std::string_view value_json);
std::string ipc_failure(const core::Json& id, std::string_view error);

class Bridge {
 public:
  // Gets the answer's JSON text.
  using Respond = std::function<void(std::string answer)>;

  // Both must outlive the bridge. `workers` threads run the calls.
  Bridge(Host& host, const commands::Dispatcher& dispatcher, std::size_t workers = 8);
  ~Bridge();

  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // `local`: the calling page is our embedded page (the transport checked
  // its origin); host commands from any other page are refused.
  void handle(std::string label, bool local, IpcRequest request, Respond respond);

  // The application as a command from the page of `label` sees it: events
  // through the host, channel messages back to that page as
  //   {"channel": ID, "index": I, "message": M}   (I counts from 0 per channel).
  std::shared_ptr<commands::AppHandle> app_for(std::string label);

  // Stops taking calls and joins the workers; calls not yet run are answered
  // with "host stopped".
  void stop();

 private:
  void run(const std::string& label, bool local, IpcRequest& request, const Respond& respond);

  Host& host_;
  const commands::Dispatcher& dispatcher_;
  WorkerPool pool_;
};

}  // namespace marlovent::host
