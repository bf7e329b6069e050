#pragma once

// What a command body may reach of the running application: events to pages,
// the calling page's channels and the main loop. The hosts implement it; tests and the
// invoke tool use a recording stand-in.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"

namespace marlovent::host {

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
  // Runs `task` on the application's main loop, where system drags must
  // run: at once when called there, else posted. false, the task dropped
  // unrun, when there is no loop (the invoke tool) or it is gone.
  virtual bool run_on_main(std::function<void()> task) = 0;
};

// A channel the calling page opened, named "__CHANNEL__:" + optional "+" +
// decimal digits within 32 bits.
class Channel {
 public:
  Channel() = default;
  Channel(std::uint32_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}
  std::uint32_t id() const { return id_; }
  // An undeliverable message is dropped; the work goes on.
  bool send(const core::Json& message) const { return sink_ && sink_->send(id_, message); }

 private:
  std::uint32_t id_ = 0;
  std::shared_ptr<ChannelSink> sink_;
};

}  // namespace marlovent::host
