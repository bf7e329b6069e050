#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/call.h"

namespace marlovent::test_support {

// What a call was answered with, for assertions.
struct Answer {
  bool ok = false;
  std::string text;  // the JSON text on success, the message on refusal
};

// Records events and channel messages the way a page would receive them.
class RecordingApp final : public commands::AppHandle, public commands::ChannelSink,
                           public std::enable_shared_from_this<RecordingApp> {
 public:
  bool emit_all(const std::string& event, const core::Json& payload) override;
  bool emit_to(const std::string& label, const std::string& event, const core::Json& payload) override;
  std::shared_ptr<commands::ChannelSink> channels() override { return shared_from_this(); }
  bool run_on_main(std::function<void()>) override { return false; }
  bool send(std::uint32_t channel_id, const core::Json& message) override;

  std::vector<std::pair<std::string, core::Json>> events() const;
  std::vector<std::pair<std::uint32_t, core::Json>> channel_messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, core::Json>> events_;
  std::vector<std::pair<std::uint32_t, core::Json>> messages_;
};

// A call whose answer lands in `answer` (shared so async tasks can fill it).
struct RecordedCall {
  commands::CommandCall call;
  std::shared_ptr<std::optional<Answer>> answer;
  // Set after `answer` is written, so another thread may wait on it.
  std::shared_ptr<std::atomic<bool>> answered;
};

// Waits until the call was answered (async commands answer from their own
// thread); false when `limit` passed first.
bool wait_for_answer(const RecordedCall& call, std::chrono::milliseconds limit = std::chrono::seconds(60));

RecordedCall make_call(std::string name, commands::CallArgs args,
                       std::shared_ptr<commands::AppHandle> app = nullptr, std::string label = "main");

}  // namespace marlovent::test_support
