/*
 * Takes a page's call from JSON text to its answer. parse_ipc_request makes the request, handle
 * queues it on the pool, and run, on a worker, asks decide_access which way it goes: to the
 * dispatcher with callbacks for the answer, to run_host_command on the spot, or straight to an
 * error. The answers go out through respond as text from ipc_success or ipc_failure, under the id
 * of the request. A CallerApp made for each dispatched call carries the label, so channel messages
 * reach the page that called.
 */
#include "hosts/bridge.h"

#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <utility>

#include "commands/refusals.h"
#include "commands/repeated_key_refusal.h"
#include "core/json_repeats.h"
#include "hosts/access_list.h"
#include "hosts/plugin_commands.h"

namespace marlovent::host {
namespace {

constexpr std::string_view kStopped = "host stopped";

// The application as one page's command sees it. Channel messages go back to
// that page only; the index counts the messages of each channel.
class CallerApp final : public commands::AppHandle,
                        public commands::ChannelSink,
                        public std::enable_shared_from_this<CallerApp> {
 public:
  // Only a reference to the host is kept, so the host must outlive every CallerApp, including one
  // that a command still holds.
  CallerApp(Host& host, std::string label) : host_(host), label_(std::move(label)) {}

  bool emit_all(const std::string& event, const core::Json& payload) override {
    return host_.emit_all(event, payload);
  }
  bool emit_to(const std::string& label, const std::string& event, const core::Json& payload) override {
    return host_.emit_to(label, event, payload);
  }
  std::shared_ptr<commands::ChannelSink> channels() override { return shared_from_this(); }
  // System drags run on the desktop's main thread.
  bool run_on_main(std::function<void()> task) override { return host_.run_on_main(std::move(task)); }

  bool send(std::uint32_t channel_id, const core::Json& message) override {
    // Held across the delivery so that two threads writing one channel
    // cannot reorder its messages.
    std::lock_guard lock(mutex_);
    // A channel seen for the first time starts at 0. The numbering belongs to this object, so
    // another CallerApp for the same label counts from 0 again.
    std::uint64_t& next = next_index_[channel_id];
    core::Json out = core::Json::object();
    out["channel"] = channel_id;
    out["index"] = next;
    out["message"] = message;
    const bool delivered = host_.deliver(label_, out);
    // Advances even when delivery returned false: if message 1 is lost, the next still goes out as
    // 2, leaving a gap.
    ++next;
    return delivered;
  }

 private:
  Host& host_;
  const std::string label_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::uint64_t> next_index_;
};

}  // namespace

Result<IpcRequest> parse_ipc_request(std::string_view text) {
  auto parsed = core::parse_json_noting_repeats(text);
  if (!parsed) return std::unexpected(commands::json_error_text(parsed.error()));
  core::Json& call = parsed->value;
  if (!call.is_object()) return std::unexpected(std::string("a call must be a JSON object"));
  IpcRequest request;
  if (const auto id = call.find("id"); id != call.end()) request.id = *id;
  // Checked before repeated keys, whose refusal needs the command name.
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return std::unexpected(std::string("a call needs a command name"));
  request.cmd = cmd->get<std::string>();
  // A key given twice has no one meaning: refused for every command, named
  // by the argument it lies in as any other decoding refusal is.
  if (const auto& repeated = parsed->repeated) {
    const auto& path = repeated->path;
    if (!path.empty() && path[0] == "args") {
      // The leading "args" is dropped, so the refusal names the place within the arguments.
      return std::unexpected(commands::repeated_key_refusal(request.cmd, std::span(path).subspan(1), repeated->key));
    }
    return std::unexpected(commands::json_error_text(core::repeated_key_text(repeated->key)));
  }
  // Moved, not copied: a copy walks the whole value once more.
  if (const auto args = call.find("args"); args != call.end() && !args->is_null()) {
    // An absent or null args leaves the empty object the request starts with; an array or other
    // value passes as it is.
    request.args = std::move(*args);
  }
  return request;
}

// The value is spliced in unparsed, so value_json must already be valid JSON: id 7 with "[1]"
// gives {"id":7,"ok":true,"value":[1]}.
std::string ipc_success(const core::Json& id, std::string_view value_json) {
  std::string out = "{\"id\":";
  out += core::dump_json(id);
  out += ",\"ok\":true,\"value\":";
  out += value_json.empty() ? std::string_view("null") : value_json;
  out += '}';
  return out;
}

// Goes through a Json object, unlike ipc_success, so quotes and control characters in the error
// text are escaped.
std::string ipc_failure(const core::Json& id, std::string_view error) {
  core::Json out = core::Json::object();
  out["id"] = id;
  out["ok"] = false;
  out["error"] = std::string(error);
  return core::dump_json(out);
}

Bridge::Bridge(Host& host, const commands::Dispatcher& dispatcher, std::size_t workers)
    : host_(host), dispatcher_(dispatcher), pool_(workers, "marlovent-ipc") {}

Bridge::~Bridge() { stop(); }

void Bridge::stop() { pool_.stop(); }

std::shared_ptr<commands::AppHandle> Bridge::app_for(std::string label) {
  return std::make_shared<CallerApp>(host_, std::move(label));
}

void Bridge::handle(std::string label, bool local, IpcRequest request, Respond respond) {
  // Shared by both callbacks and the check below: whichever of them runs finds the request id and
  // respond still in place, which moving them into one callback would prevent.
  auto job = std::make_shared<std::tuple<std::string, bool, IpcRequest, Respond>>(std::move(label), local,
                                                                                  std::move(request), std::move(respond));
  const bool posted = pool_.post(
      [this, job] {
        auto& [l, loc, req, res] = *job;
        run(l, loc, req, res);
      },
      [job] { std::get<3>(*job)(ipc_failure(std::get<2>(*job).id, kStopped)); });
  // A refused post is answered here, so post must not also call the second callback in that case,
  // or the page would get two answers.
  if (!posted) std::get<3>(*job)(ipc_failure(std::get<2>(*job).id, kStopped));
}

void Bridge::run(const std::string& label, bool local, IpcRequest& request, const Respond& respond) {
  const core::Json id = request.id;
  switch (decide_access(request.cmd, label, local)) {
    case AccessDecision::Application: {
      // Both callbacks hold copies of respond and id, so they do not depend on the job outliving
      // run.
      commands::Reply reply(
          [respond, id](std::string json) {
            // Our copy is gone before the answer is handed on: the host that
            // delivers it last gives the memory back (hosts/answer_memory.h).
            std::string answer = ipc_success(id, json);
            std::string().swap(json);
            respond(std::move(answer));
          },
                            [respond, id](std::string message) { respond(ipc_failure(id, message)); });
      // Kept for the not-found text, since the call takes request.cmd by move.
      std::string name = request.cmd;
      commands::CommandCall call{std::move(request.cmd), std::move(request.args), label, app_for(label), reply};
      if (!dispatcher_.dispatch_command(std::move(call))) respond(ipc_failure(id, commands::command_not_found_text(name)));
      return;
    }
    case AccessDecision::Allowed: {
      // Host commands take JSON only; bytes count as no arguments.
      const core::Json* args = std::get_if<core::Json>(&request.args);
      const core::Json empty = core::Json::object();
      // A standard exception becomes a fixed error text here, so the call is still answered.
      Result<core::Json> result = [&]() -> Result<core::Json> {
        try {
          return run_host_command(host_, label, request.cmd, args ? *args : empty);
        } catch (const std::exception&) {
          return std::unexpected(std::string("host command failed"));
        }
      }();
      if (result) {
        respond(ipc_success(id, core::dump_json(*result)));
      } else {
        respond(ipc_failure(id, result.error()));
      }
      return;
    }
    case AccessDecision::Refused:
      respond(ipc_failure(id, not_allowed_text(request.cmd)));
      return;
    case AccessDecision::NotFound:
      respond(ipc_failure(id, commands::command_not_found_text(request.cmd)));
      return;
  }
}

}  // namespace marlovent::host
