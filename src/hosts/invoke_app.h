#pragma once

#include <cstdio>

#include "commands/call.h"

namespace marlovent::host {

// The application as the invoke tool has it: no pages, so events and channel
// messages go to standard error, one JSON line each, where a person or a
// script can follow them without mixing them into the result.
class InvokeApp final : public commands::AppHandle,
                        public commands::ChannelSink,
                        public std::enable_shared_from_this<InvokeApp> {
 public:
  bool emit_all(const std::string& event, const core::Json& payload) override;
  bool emit_to(const std::string& label, const std::string& event, const core::Json& payload) override;
  std::shared_ptr<commands::ChannelSink> channels() override { return shared_from_this(); }
  bool run_on_main(std::function<void()>) override { return false; }
  bool send(std::uint32_t channel_id, const core::Json& message) override;
};

}  // namespace marlovent::host
