#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/json.h"

namespace marlovent::commands {

// Raw bytes the host received instead of a JSON arguments object.
struct RawBytes {
  std::string bytes;
};

using CallArgs = std::variant<core::Json, RawBytes>;

// Where a command sends streamed messages. Implemented by the host for the
// channels a page opened; a message that cannot be delivered is dropped.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual bool send(std::uint32_t channel_id, const core::Json& message) = 0;
};

// The running application as a command body sees it: events to pages and the
// caller's channels. The host implements it; tests and the invoke tool use a
// recording stand-in.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual bool emit_all(const std::string& event, const core::Json& payload) = 0;
  virtual bool emit_to(const std::string& label, const std::string& event, const core::Json& payload) = 0;
  // The sink of the calling page's channels.
  virtual std::shared_ptr<ChannelSink> channels() = 0;
};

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
