#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/json.h"
#include "host_api/app_handle.h"

namespace marlovent::commands {

// Raw bytes the host received instead of a JSON arguments object.
struct RawBytes {
  std::string bytes;
};

using CallArgs = std::variant<core::Json, RawBytes>;

using host::AppHandle;
using host::ChannelSink;

// The one-shot answer of a call. Resolving carries a JSON text; rejecting
// carries the message, which the host sends as a JSON string.
class Reply {
 public:
  using Resolve = std::function<void(std::string json_text)>;
  using Reject = std::function<void(std::string message)>;

  Reply() = default;
  Reply(Resolve resolve, Reject reject)
      : state_(std::make_shared<State>(std::move(resolve), std::move(reject))) {}

  void resolve(std::string json_text) const;
  void reject(std::string message) const;
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    State(Resolve r, Reject j) : resolve(std::move(r)), reject(std::move(j)) {}
    Resolve resolve;
    Reject reject;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  CallArgs args;
  // The calling web view's label as the host knows it, and the application.
  std::string webview_label;
  std::shared_ptr<AppHandle> app;
  Reply reply;
};

}  // namespace marlovent::commands
